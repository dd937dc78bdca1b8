// File helpers. Writes that must survive a crash go through writeFileAtomically: a temporary
// file beside the target, fsync, rename, fsync of the folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::files {

std::optional<Bytes> readFile(const std::string& path);
std::optional<std::string> readText(const std::string& path);
// Creates missing parent folders. `mode` applies to the new file (e.g. 0600 for secrets).
bool writeFileAtomically(const std::string& path, const Bytes& data, unsigned mode = 0644);
bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644);
// Removes what writeFileAtomically leaves behind when its process dies mid-write: regular files
// of `folder` named "<name>.tmp-<pid>-<n>" whose process no longer runs, or that were last
// written more than `maxAgeSeconds` ago (a dead writer's id may have been given to another
// process since; no write takes that long). A temporary file of a running process, this one
// included, is younger than that and may still be renamed into place: it stays. Answers how
// many files were removed.
std::size_t removeStaleTemporaryFiles(const std::string& folder, double maxAgeSeconds);
// Appends exactly `data` with a single write() under O_APPEND (the file is made when missing,
// its folder is not), so concurrent appenders and readers never see half of it. With
// `syncToStorage` the data is forced to storage before the file is closed.
bool appendBytes(const std::string& path, std::string_view data, bool syncToStorage = false);
// Appends one line: `line` and a newline, in one appendBytes.
bool appendLine(const std::string& path, std::string_view line);
bool appendLine(const std::string& path, std::string_view line, bool syncToStorage);
// Creates an empty file when none exists (parent folders too); true when it exists afterwards.
bool createFileIfMissing(const std::string& path, unsigned mode = 0644);
// When a file was made, in seconds since 1970: the date recorded with setCreationDate (kept in
// an extended attribute, so it follows the app's clock, the manual one in tests), else the file
// system's birth time, else the last modification time. Absent when the file is missing.
std::optional<double> creationDate(const std::string& path);
bool setCreationDate(const std::string& path, double secondsSince1970);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Makes the folder and any missing parents; `mode` is given to the folder itself when it is made.
// A folder that already exists keeps its mode: whoever keeps secrets in it tightens it (chmod).
bool makeDirectories(const std::string& path, unsigned mode = 0755);
bool removeFile(const std::string& path);
bool removeAll(const std::string& path);
// Names (not paths) of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);
std::string joinPath(const std::string& a, const std::string& b);
std::string fileName(const std::string& path);
std::string parentPath(const std::string& path);

}  // namespace platform::files
