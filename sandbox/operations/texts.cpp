// Texts and notices: the server texts the game asks for, and the notices sent with the init
// and login answers.
#include "sandbox/operations/operations.h"

namespace sandbox {

// Shared by the init and login answers, which pass different setting paths. A missing setting
// gives an empty list, and entries that are not objects are skipped.
List Server::Impl::configuredNotices(std::string_view settingPath, const std::string& baseUrl) const {
  List notices;
  Value configured = expandValue(setting(settingPath), baseUrl);
  if (const List* l = configured.list()) {
    for (const auto& n : *l) {
      if (n.isDict()) notices.push_back(table.toWire("StartupNotice", *n.dict()));
    }
  }
  return notices;
}

Reply Server::Impl::serverTexts(Call& c) {
  const Value& list = c.body[tableText("keyResultList")];
  std::string a = list[tableText("keyTextA")].textOr(), b = list[tableText("keyTextB")].textOr();
  const Value& items = list[tableText("keyTextList")];
  List answer;
  const Value& texts = setting("serverTexts");
  if (const List* l = items.list()) {
    for (const auto& item : *l) {
      std::string key = item.description();
      answer.push_back(texts[key].isText() ? texts[key] : Value(a + "/" + b + "/" + key));
    }
  }
  store.query("INSERT INTO server_texts(user_id, text_a, text_b, items, created) VALUES(?,?,?,?,?)",
              {ops::userOrNull(c), a, b, items.toJson(), ops::now()});
  return Reply::ok(Dict{{tableText("keyResultList"), answer}});
}

}  // namespace sandbox
