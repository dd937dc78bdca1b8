/*
 * Appends service calls to JSON-lines files and reads them back. record() and both read()
 * functions find the file through pathFor(), so they follow the device folder in use at that
 * moment. Nothing is cached: each read parses the whole file again.
 */
#include "platform/services/service_journal.h"

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"

namespace platform::services {

std::string ServiceJournal::pathFor(std::string_view service) {
  std::string dir = Environment::shared().servicesDir();
  // The empty path is the signal for "no journal", on which record() stops before building the
  // line.
  if (dir.empty() || service.empty()) return {};
  return files::joinPath(dir, std::string(service) + ".jsonl");
}

bool ServiceJournal::record(std::string_view service, std::string_view call, Dict params) {
  std::string path = pathFor(service);
  if (path.empty()) return false;
  Value line(Dict{{"time", MainLoop::shared().wallTime()}, {"call", call}, {"params", std::move(params)}});
  // Parameters may hold live objects (a page, an image) that JSON cannot carry; the checked
  // writer refuses those instead of writing something unreadable.
  Value json = line.toJsonChecked();
  if (!json.text()) return false;
  std::string dir = files::parentPath(path);
  // The folder is created by the first call that needs it, so a device without service calls gets
  // none.
  if (!files::isDirectory(dir) && !files::makeDirectories(dir)) return false;
  return files::appendLine(path, *json.text());
}

List ServiceJournal::read(std::string_view service) {
  List out;
  auto text = files::readText(pathFor(service));
  if (!text) return out;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    // A last line without a newline still counts. For "a\nb" the ranges are 0 to 1 and 2 to 3;
    // start then becomes 4, past the size of 3, and the loop ends.
    if (end == std::string::npos) end = text->size();
    Value v = Value::parseJson(std::string_view(*text).substr(start, end - start));
    if (v.dict()) out.push_back(std::move(v));
    start = end + 1;
  }
  return out;
}

List ServiceJournal::read(std::string_view service, std::string_view call) {
  List out;
  for (Value& v : read(service))
    if (v["call"].textOr() == call) out.push_back(std::move(v));
  return out;
}

}  // namespace platform::services
