/*
 * Registers each record's members with a Fields object under their own names. The list macros from
 * tables.h generate the calls, except CountryRecord's three, so a listed entry's declaration and
 * registration cannot drift apart.
 */
#include "sdk/resources/tables.h"

namespace sdk {

void TableModel::describe(Fields<TableModel>& f) {
  using Self = TableModel;
  SDK_TABLE_MODEL_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

void StringTable::describe(Fields<StringTable>& f) {
  using Self = StringTable;
  SDK_STRING_TABLE_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

void LocalizedTableModel::describe(Fields<LocalizedTableModel>& f) {
  using Self = LocalizedTableModel;
  SDK_LOCALIZED_TABLE_MODEL_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

void LocalizedTexts::describe(Fields<LocalizedTexts>& f) {
  using Self = LocalizedTexts;
  SDK_LOCALIZED_TEXTS_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

void CountryRecord::describe(Fields<CountryRecord>& f) {
  // Written by hand, so renaming a member means changing its string here too.
  f.add("name", &CountryRecord::name)
      .add("regionCode", &CountryRecord::regionCode)
      .add("dialCode", &CountryRecord::dialCode);
}

}  // namespace sdk
