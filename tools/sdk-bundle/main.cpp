// sdk-bundle: prepares and checks resource bundles (see docs/sdk-bundle.md).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/resources/tables.h"
#include "sdk/ui/ui_tables.h"

namespace {

using namespace sdk;
namespace files = platform::files;

const char* kUsage =
    "usage: sdk-bundle COMMAND ...\n"
    "  scramble IN OUT             write IN scrambled (16-byte key, then data XOR key)\n"
    "  unscramble IN OUT           write the plain bytes of a scrambled IN\n"
    "  pack IN OUT                 gzip IN and scramble its header (request/answer body)\n"
    "  unpack IN OUT               restore the header of a packed IN and inflate it\n"
    "  sign FILE KEY               print the request signature of FILE's bytes with KEY\n"
    "  check DIR [--language TAG]  read every file of the bundle DIR, show the language chosen\n"
    "                              for the device language TAG, list missing or mistyped entries\n";

// Always answers 1, so a caller can report and leave in one step with return fail(...).
int fail(const std::string& message) {
  std::fprintf(stderr, "sdk-bundle: %s\n", message.c_str());
  return 1;
}

// Reports the failure itself, so callers only return 1 on an empty answer and print nothing more.
std::optional<Bytes> readInput(const std::string& path) {
  auto b = files::readFile(path);
  if (!b) std::fprintf(stderr, "sdk-bundle: cannot read %s\n", path.c_str());
  return b;
}

int writeOutput(const std::string& path, const Bytes& data) {
  if (!files::writeFileAtomically(path, data)) return fail("cannot write " + path);
  return 0;
}

const char* kindName(FieldKind k) {
  switch (k) {
    case FieldKind::Text:
      return "text";
    case FieldKind::Int64:
    case FieldKind::Int32:
      return "integer";
    case FieldKind::Double:
    case FieldKind::Float:
      return "number";
    case FieldKind::List:
      return "list";
    case FieldKind::Dict:
      return "dictionary";
    default:
      return "value";
  }
}

// Number fields accept integers too, because a value such as 2 is a valid number; integer fields
// do not accept 2.5. Kinds without a case of their own pass with any value.
bool kindFits(const FieldInfo& f, const Value& v) {
  switch (f.kind) {
    case FieldKind::Text:
      return v.isText();
    case FieldKind::Int64:
    case FieldKind::Int32:
      return v.isInt();
    case FieldKind::Double:
    case FieldKind::Float:
      return v.isInt() || v.isDouble();
    case FieldKind::List:
      return v.isList();
    case FieldKind::Dict:
      return v.isDict();
    default:
      return true;
  }
}

// Lists the declared entries that the object lacks or holds with another kind; answers the count.
int checkEntries(const char* what, const RecordType& type, const Value& object) {
  int problems = 0;
  // A field counts at most once: a missing one is reported as missing and its kind is not looked
  // at.
  for (const FieldInfo* f : type.fields()) {
    const Value& v = object[f->name];
    if (v.isNone()) {
      std::printf("  %s: missing %s (%s)\n", what, f->name.c_str(), kindName(f->kind));
      ++problems;
    } else if (!kindFits(*f, v)) {
      std::printf("  %s: %s should be a %s\n", what, f->name.c_str(), kindName(f->kind));
      ++problems;
    }
  }
  return problems;
}

// Works in two passes: first it names the format of each file directly in dir, then it loads the
// bundle through ResourceLoader and compares it with the declared records. Answers 0 without
// problems, 2 with some, and 1 when the folder or its string table can't be used.
int check(const std::string& dir, const std::string& language) {
  if (!files::isDirectory(dir)) return fail("not a bundle folder: " + dir);
  int problems = 0;
  for (const auto& name : files::listDirectory(dir)) {
    std::string path = files::joinPath(dir, name);
    if (files::isDirectory(path)) continue;
    auto bytes = files::readFile(path);
    // Plain JSON is tried first and unscrambling only when that fails, so the later choice between
    // the two labels rests on plain alone. A file that can't be read ends up as "not JSON". These
    // labels are information and do not add to the problem count.
    bool plain = bytes && !Value::parseJson(*bytes).isError();
    bool json = plain || !DataCodec::unscrambleJson(bytes).isAbsent();
    const char* kind = json ? (plain ? "plain JSON" : "scrambled JSON") : "not JSON";
    if (!json && bytes && platform::graphics::Image::fromBytes(*bytes))
      kind = "image";
    else if (!json && DataCodec::unscrambleImage(bytes))
      kind = "scrambled image";
    std::printf("%-28s %s\n", name.c_str(), kind);
  }
  // The environment is built with the wanted language before the loader is pointed at the bundle
  // and asked for its tables, so that the language picked below is the one for this device
  // language.
  platform::DeviceProfile profile;
  profile.preferredLanguages = {language};
  platform::Environment::setUpFresh(profile);
  ResourceLoader::setBundlePathForTesting(dir);
  const Value& table = ResourceLoader::stringTableObject();
  // The checks below look up entries by name in this object, so without a dictionary there is
  // nothing to compare and the run stops here.
  if (!table.isDict()) {
    std::printf("string table %s: missing or unreadable\n", ResourceLoader::kStringTableFileName);
    return 1;
  }
  std::printf("device language %s: texts in %s\n", language.c_str(), ResourceLoader::pickLanguage().c_str());
  // Two objects are checked against two record types each: the string table also holds the theme,
  // and the localized texts also hold the UI texts. An entry declared by both types and missing
  // from the object counts twice.
  problems += checkEntries("string table", StringTable::staticType(), table);
  problems +=
      checkEntries("localized texts", LocalizedTexts::staticType(), ResourceLoader::localizedObject());
  problems += checkEntries("UI theme", UiTheme::staticType(), table);
  problems += checkEntries("UI texts", UiTexts::staticType(), ResourceLoader::localizedObject());
  // Every image the theme names must load (plain or scrambled).
  for (const FieldInfo* f : UiTheme::staticType().fields()) {
    // Only theme fields whose name begins with "icon" are taken as image names. One without a text
    // is skipped here; if it is missing, checkEntries has already counted it.
    const std::string* name = table[f->name].text();
    if (f->name.rfind("icon", 0) != 0 || !name) continue;
    if (!ResourceLoader::bundleImage(*name)) {
      std::printf("  UI theme: %s names %s, which is not an image of the bundle\n", f->name.c_str(),
                  name->c_str());
      ++problems;
    }
  }
  const Value& list = ResourceLoader::listObject();
  // A bad list is one more problem and does not stop the run, unlike a bad string table, because
  // nothing after it needs the list.
  if (!list.isList()) {
    std::printf("  list file: missing or not a list\n");
    ++problems;
  } else {
    std::printf("list file: %zu items, %zu countries\n", list.list()->size(),
                ResourceLoader::loadListAs<CountryRecord>().size());
  }
  std::printf("%d problem%s\n", problems, problems == 1 ? "" : "s");
  return problems ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Called before any command runs, so the folders that check creates through setUpFresh are
  // covered whichever way main returns.
  platform::Environment::removeFreshFoldersAtExit();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Help that was asked for goes to stdout with status 0; a call without arguments is an error,
    // so the same text goes to stderr with status 1.
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  const std::string& cmd = args[0];
  // Counts the arguments after the command name: needs(2) wants three in all, the command, IN and
  // OUT.
  auto needs = [&](std::size_t n) { return args.size() == n + 1; };
  if (cmd == "scramble" || cmd == "unscramble" || cmd == "pack" || cmd == "unpack") {
    if (!needs(2)) return fail(cmd + " takes IN and OUT (see --help)");
    auto in = readInput(args[1]);
    if (!in) return 1;
    // Each branch either fills this or returns early, so the write at the end always has data and
    // a failed conversion leaves OUT untouched.
    std::optional<Bytes> out;
    if (cmd == "scramble") {
      out = DataCodec::scramble(*in);
      if (!out) return fail("no secure random source");
    } else if (cmd == "unscramble") {
      // The first 16 bytes are the key, so at least 17 are needed for one byte of data.
      if (in->size() <= 16) return fail(args[1] + " is too short to be scrambled (16 key bytes or fewer)");
      out = DataCodec::unscramble(*in);
    } else if (cmd == "pack") {
      out = DataCodec::packBody(*in);
      if (!out) return fail("compression failed");
    } else {
      out = DataCodec::restoreHeaderAndGunzip(*in);
      // Getting the input back unchanged also counts as failure, since a body that was really
      // inflated would differ from it.
      if (!out || out == in) return fail(args[1] + " is not a packed body (or is damaged)");
    }
    return writeOutput(args[2], *out);
  }
  if (cmd == "sign") {
    if (!needs(2)) return fail("sign takes FILE and KEY (see --help)");
    auto in = readInput(args[1]);
    if (!in) return 1;
    // All bytes of FILE are signed, including a line break at its end, so the same text saved with
    // and without one is different input.
    std::printf("%s\n", DataCodec::signWith(*in, args[2]).c_str());
    return 0;
  }
  if (cmd == "check") {
    std::string language = "en-US";
    // Only two shapes are accepted: DIR alone, or DIR followed by --language and its TAG. Any
    // other count or order is a usage error.
    if (args.size() == 4 && args[2] == "--language")
      language = args[3];
    else if (args.size() != 2)
      return fail("check takes DIR [--language TAG] (see --help)");
    return check(args[1], language);
  }
  return fail("unknown command " + cmd + " (see --help)");
}
