// Locale-aware comparison and case-insensitive search: the orders the country picker and other
// lists rely on, which plain byte order gets wrong.
#include "platform/device/locale.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/testing.h"

namespace {

using platform::Locale;
using platform::TextCollator;

std::vector<std::string> sorted(std::vector<std::string> names, const std::string& locale) {
  TextCollator collator(locale);
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return collator(a, b); });
  return names;
}

TEST(TextCollatorTest, OrdersByTheLocalesRulesIgnoringCase) {
  std::vector<std::string> names{"Russia", "réunion", "Curaçao", "China",
                                 "cuba",   "Åland",   "Zambia",  "austria"};
  EXPECT_EQ(sorted(names, "en_US"), (std::vector<std::string>{"Åland", "austria", "China", "cuba", "Curaçao",
                                                              "réunion", "Russia", "Zambia"}));
  // Swedish puts Å after Z.
  EXPECT_EQ(sorted(names, "sv_SE").back(), "Åland");
  // Turkish: Ç is a letter of its own, after C.
  EXPECT_EQ(sorted({"Çad", "Dakar", "Cuba"}, "tr_TR"), (std::vector<std::string>{"Cuba", "Çad", "Dakar"}));
  // Cyrillic in a Russian locale.
  EXPECT_EQ(sorted({"Япония", "армения", "Бразилия"}, "ru_RU"),
            (std::vector<std::string>{"армения", "Бразилия", "Япония"}));

  TextCollator en("en");
  EXPECT_EQ(en.compare("abc", "abc"), 0);
  // Equal but for case: one order all the same, so a sort is the same whatever came first.
  EXPECT_NE(en.compare("Apple", "apple"), 0);
  EXPECT_EQ(en.compare("Apple", "apple"), -en.compare("apple", "Apple"));
  EXPECT_LT(en.compare("apple", "Banana"), 0);
  // Broken UTF-8 still compares, and not as equal to a valid text.
  EXPECT_NE(en.compare("\xC3", "\xC3\xA9"), 0);
  EXPECT_NE(en.compare("a\xFF", "a\xFE"), 0);
}

TEST(TextCollatorTest, TheCurrentLocaleIsTheDevicesRegionAndLanguage) {
  platform::DeviceProfile profile;
  profile.preferredLanguages = {"sv-SE"};
  profile.region = "SE";
  sdk_testing::freshDevice(profile);
  EXPECT_EQ(Locale::identifier(), "sv_SE");
  TextCollator current;
  EXPECT_GT(current.compare("Åland", "Zambia"), 0);
}

TEST(LocaleTest, ContainsIgnoringCase) {
  struct Case {
    const char *text, *part;
    bool found;
  } cases[] = {
      {"China", "chin", true},
      {"China", "HINA", true},
      {"Réunion", "RÉU", true},
      {"Straße", "STRASSE", true},
      {"Dominican Republic", "can rep", true},
      {"1 809", "1 8", true},
      {"886", "86", true},
      {"86", "886", false},
      {"France", "", true},
      {"", "a", false},
      {"Curaçao", "curac", false},  // marks count
  };
  for (const auto& c : cases)
    EXPECT_EQ(Locale::containsIgnoringCase(c.text, c.part), c.found) << c.text << " / " << c.part;
}

}  // namespace
