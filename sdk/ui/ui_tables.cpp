/*
 * Expands the two entry lists into the describe functions, matching what the structs declare from
 * the same lists.
 */
#include "sdk/ui/ui_tables.h"

namespace sdk {

void UiTheme::describe(Fields<UiTheme>& f) {
  using Self = UiTheme;
  SDK_UI_THEME_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

void UiTexts::describe(Fields<UiTexts>& f) {
  using Self = UiTexts;
  SDK_UI_TEXTS_ENTRIES(SDK_TABLE_DESCRIBE_ENTRY)
}

}  // namespace sdk
