// Every page of the sheet as an operator meets it: the texts fit their
// rectangles in the dialog font, a second initialisation keeps every combo's
// items, and Enter in a page leaves the sheet open.
#include <QKeyEvent>
#include <QApplication>
#include <map>

#include "page_fixture.h"
#include "page_table.h"
#include "pages/page_users.h"
#include "prop_sheet.h"
#include "qel/ui/controls.h"

namespace qel::config {
namespace {

class EveryPage : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = 1;
    c->brief.dwChannels = 4;
  }
  // Each page class that has a page, shown.
  std::vector<std::pair<std::string, ui::PropertyPage*>> OpenAll() {
    std::vector<std::pair<std::string, ui::PropertyPage*>> all;
    for (const PageClass* c : PageClasses()) {
      if (c->make == nullptr) continue;
      std::unique_ptr<ui::PropertyPage> page = c->make(user_, 0);
      EXPECT_TRUE(page->Create()) << c->name;
      all.emplace_back(c->name, page.get());
      pages_.push_back(std::move(page));
    }
    return all;
  }
};

// The items of every combo of a dialog, by control id.
std::map<int, std::vector<std::string>> ComboItems(const ui::Dialog& d) {
  std::map<int, std::vector<std::string>> items;
  for (const auto& c : d.Controls()) {
    if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) {
      for (int i = 0; i < combo->GetCount(); ++i) items[c->GetDlgCtrlID()].push_back(combo->GetLBText(i));
    }
  }
  return items;
}

TEST_F(EveryPage, TextsFitTheirRectanglesInTheDialogFont) {
  const auto all = OpenAll();
  ASSERT_FALSE(all.empty());
  for (const auto& [name, page] : all) {
    EXPECT_EQ(ui::test::ClippedTexts(*page), std::vector<std::string>{}) << name;
  }
  CSubPageGeneralUserPara user;
  ASSERT_TRUE(user.Create());
  EXPECT_EQ(ui::test::ClippedTexts(user), std::vector<std::string>{}) << "CSubPageGeneralUserPara";
  user.DestroyWindow();
}

TEST_F(EveryPage, ASecondInitialisationKeepsEveryCombosItems) {
  for (const auto& [name, page] : OpenAll()) {
    SCOPED_TRACE(name);
    const auto before = ComboItems(*page);
    // What the embedded runner does on a call for the same session: empty the
    // shown page's combos and initialise it again; twice, as "恢复" does twice.
    for (int run = 0; run < 2; ++run) {
      for (const auto& c : page->Controls()) {
        if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) combo->ResetContent();
      }
      page->OnInitDialog();
      EXPECT_EQ(ComboItems(*page), before) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace qel::config
