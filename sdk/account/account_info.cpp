/*
 * Describes an account's fields to the record mapping and converts accounts to and from the
 * dictionary that is persisted. storedForm maps the whole record first, then walks the result and
 * removes the new-account flag from it and from its linked accounts. The walk works on mapped
 * keys, which may be dotted paths, so it looks them up in the same key map by field name.
 */
#include "sdk/account/account_info.h"

#include <string>

#include "sdk/resources/record_mapping.h"

namespace sdk {

void AccountInfo::describe(Fields<AccountInfo>& f) {
  f.add("userId", &AccountInfo::userId)
      .add("name", &AccountInfo::name)
      .add("password", &AccountInfo::password)
      .add("token", &AccountInfo::token)
      .add("phone", &AccountInfo::phone)
      .add("lastLoginTime", &AccountInfo::lastLoginTime)
      .add("loginType", &AccountInfo::loginType)
      .add("isNewAccount", &AccountInfo::isNewAccount)
      .add("facebookBound", &AccountInfo::facebookBound)
      .add("vkBound", &AccountInfo::vkBound)
      .add("facebookUserId", &AccountInfo::facebookUserId)
      .add("facebookToken", &AccountInfo::facebookToken)
      .add("facebookAuthToken", &AccountInfo::facebookAuthToken)
      .add("facebookNonce", &AccountInfo::facebookNonce)
      .add("vkUserId", &AccountInfo::vkUserId)
      .add("vkToken", &AccountInfo::vkToken)
      .list<AccountInfo>("linkedAccounts", &AccountInfo::linkedAccounts)
      .add("extraFlag", &AccountInfo::extraFlag)
      .add("extraTextA", &AccountInfo::extraTextA)
      .add("extraTextB", &AccountInfo::extraTextB);
}

namespace {

// Removes the member at a dotted key path; empty parent objects stay as they are.
void eraseAtPath(Dict& d, std::string_view path) {
  auto dot = path.find('.');
  if (dot == std::string_view::npos) {
    d.erase(path);
    return;
  }
  // For "a.b" this enters "a" and erases "b" there; a parent that is absent or not a dictionary
  // ends the walk with nothing erased.
  if (Value* child = d.find(path.substr(0, dot)))
    if (Dict* cd = child->dict()) eraseAtPath(*cd, path.substr(dot + 1));
}

// Falls back to the field's own name when the key map has no text for it. The result must be the
// key the mapping wrote, or the flag would stay in the stored form.
std::string keyFor(std::string_view field) {
  const Dict& km = mapping::keyMap(AccountInfo::staticType());
  if (auto t = km[field].text(); t && !t->empty()) return *t;
  return std::string(field);
}

Value* findAtPath(Dict& d, std::string_view path) {
  auto dot = path.find('.');
  Value* v = d.find(path.substr(0, dot));
  if (!v || dot == std::string_view::npos) return v;
  Dict* cd = v->dict();
  return cd ? findAtPath(*cd, path.substr(dot + 1)) : nullptr;
}

// The top account is depth 0, so the flag is erased down to depth 9 and the walk stops there.
void stripNewAccountFlag(Dict& d, const std::string& flagKey, const std::string& linkedKey, int depth) {
  eraseAtPath(d, flagKey);
  if (depth > 8) return;  // linked accounts do not nest in practice; bound the walk anyway
  if (Value* linked = findAtPath(d, linkedKey))
    if (List* l = linked->list())
      for (Value& e : *l)
        if (Dict* ed = e.dict()) stripNewAccountFlag(*ed, flagKey, linkedKey, depth + 1);
}

}  // namespace

Dict AccountInfo::storedForm() const {
  Dict d = mapping::toDictionary(*this);
  stripNewAccountFlag(d, keyFor("isNewAccount"), keyFor("linkedAccounts"), 0);
  return d;
}

std::shared_ptr<AccountInfo> AccountInfo::fromStored(const Value& stored) {
  return mapping::fromDictionary<AccountInfo>(stored);
}

}  // namespace sdk
