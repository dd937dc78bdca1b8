// Bundle tables and server answers become records through the generic mapping. The input is a
// JSON document read as the string table and as a nested record type whose key maps come from
// the document itself ("keyMaps"), as deployment data supplies them; every field kind, nested
// records, record lists and a type that holds itself are covered.
#include <cstdint>
#include <string_view>

#include "sdk/resources/record_mapping.h"
#include "sdk/resources/tables.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace sdk;
using platform::Dict;

struct FuzzLeaf : RecordOf<FuzzLeaf> {
  static constexpr const char* kTypeName = "FuzzLeaf";
  static constexpr const char* kKeyMapEntry = "keyMapFuzzLeaf";
  Text label;
  std::int32_t count = 0;
  float ratio = 0;
  static void describe(Fields<FuzzLeaf>& f) {
    f.add("label", &FuzzLeaf::label).add("count", &FuzzLeaf::count).add("ratio", &FuzzLeaf::ratio);
  }
};

struct FuzzNode : RecordOf<FuzzNode> {
  static constexpr const char* kTypeName = "FuzzNode";
  static constexpr const char* kKeyMapEntry = "keyMapFuzzNode";
  Text name;
  bool enabled = false;
  std::int64_t big = 0;
  std::int32_t small = 0;
  double real = 0;
  float single = 0;
  NumberValue number;
  ListValue leaves;
  ListValue children;
  DictValue extra;
  Value anything;
  std::shared_ptr<FuzzLeaf> leaf;
  std::shared_ptr<FuzzNode> next;
  static void describe(Fields<FuzzNode>& f) {
    f.add("name", &FuzzNode::name).add("enabled", &FuzzNode::enabled).add("big", &FuzzNode::big);
    f.add("small", &FuzzNode::small).add("real", &FuzzNode::real).add("single", &FuzzNode::single);
    f.add("number", &FuzzNode::number).list<FuzzLeaf>("leaves", &FuzzNode::leaves);
    f.list<FuzzNode>("children", &FuzzNode::children).add("extra", &FuzzNode::extra);
    f.add("anything", &FuzzNode::anything).add("leaf", &FuzzNode::leaf).add("next", &FuzzNode::next);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value doc = Value::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (doc.isError()) return 0;

  // The key maps live in the document; without a "keyMaps" member no type has one.
  const Value& maps = doc["keyMaps"];
  mapping::setKeyMapSource([&maps](std::string_view name) { return maps[name].dict(); });

  if (auto table = mapping::fromDictionary<StringTable>(doc)) {
    Dict d = mapping::toDictionary(*table);
    (void)table->description();
    // Text tables carry no key map: what is written reads back the same.
    auto again = mapping::fromDictionary<StringTable>(Value(d));
    FUZZ_CHECK(again && mapping::toDictionary(*again) == d);
  } else {
    FUZZ_CHECK(!doc.isDict());
  }

  for (const Value* source : {static_cast<const Value*>(&doc), &doc["node"]}) {
    auto node = mapping::fromDictionary<FuzzNode>(*source);
    if (!node) continue;
    Dict d = mapping::toDictionary(*node);
    auto again = mapping::fromDictionary<FuzzNode>(Value(d));
    FUZZ_CHECK(again);
    (void)mapping::toDictionary(*again);
    for (const auto& name : mapping::fieldNames(FuzzNode::staticType())) {
      (void)mapping::valueForKey(*node, name);
      mapping::setValueForKey(*again, name, (*source)[name]);
    }
  }
  (void)mapping::fromArray<FuzzNode>(doc["nodes"]);

  mapping::setKeyMapSource({});
  return 0;
}
