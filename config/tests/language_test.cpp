// The language file and table, result texts and the input checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QString>

#include "language.h"
#include "qel/text.h"
#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "result_text.h"

namespace qel::config {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder and points QEL_CONFIG_LANG_FILE at a file in it, so
// SetLanguage(LANGTYPE_FILE) reads only what that test wrote. TearDown sets the language back to
// Chinese so the next test starts from the built-in texts.
class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array rather
    // than a pointer to a literal.
    char tmpl[] = "/tmp/qel-lang-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/QELConfig.txt";
    // The last argument 1 replaces any value already in the environment.
    setenv("QEL_CONFIG_LANG_FILE", path_.c_str(), 1);
    // The dialog tests below need the application object, and the assertion stops the test if it
    // cannot be made.
    ASSERT_TRUE(ui::EnsureApplication());
  }
  void TearDown() override {
    Language().SetLanguage(LANGTYPE_CHINESE);
    unsetenv("QEL_CONFIG_LANG_FILE");
    std::error_code ec;
    // Permissions are restored before removal because ReadOnlyFileIsStillRead leaves the folder at
    // 0555, where its entries could not be deleted. The error_code overloads keep cleanup from
    // throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // Writes UTF-8 lines as the GBK file a translator saves.
  void Write(const std::string& utf8, const std::string& prefix = "") {
    std::ofstream f(path_, std::ios::binary);
    f << prefix << *Utf8ToGbk(utf8);
  }
  std::string dir_, path_;
};

TEST_F(LanguageFile, StringTableEntriesTranslateTexts) {
  // Lines end in "\r\n" here. A backslash-n pair written in the file, in a key or in a value,
  // becomes a newline, as the 多行 entry shows.
  Write("// 注释\r\n[StringTable]\r\n保存=Save\r\n恢复=//Restore\r\n多行\\n文字=Two\\nlines\r\n带=号=x\r\n空=\r\n[Other]\r\n返回=Back\r\n");
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  CMutiLanguage& l = Language();
  EXPECT_EQ(l.GetString("保存"), "Save");
  EXPECT_EQ(l.GetString("恢复"), "恢复");  // its line holds "//"
  EXPECT_EQ(l.GetString("多行\n文字"), "Two\nlines");
  EXPECT_EQ(l.GetString("带=号"), "带=号");  // a key is compared up to its '='
  EXPECT_EQ(l.GetString("空"), "空");  // an empty value counts as missing
  EXPECT_EQ(l.GetString("返回"), "返回");  // another section
  EXPECT_EQ(l.GetString("不存在"), "不存在");
}

// "2146 = Save" is not found under "2146" because spaces around '=' stay part of the key. FindKey
// counts file lines from 1, so the header is 1 and "2147=Restore" is 3. It returns -1 when the
// section or the key is absent.
TEST_F(LanguageFile, KeysAreComparedExactly) {
  Write("[COptPageGeneralDevInfo]\n2146 = Save\n2147=Restore\n");
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  CIniFile f;
  ASSERT_EQ(f.Load(path_), 1);
  std::string v;
  EXPECT_EQ(f.GetValue("COptPageGeneralDevInfo", "2146", &v), 0);
  EXPECT_EQ(f.GetValue("COptPageGeneralDevInfo", "2147", &v), 1);
  EXPECT_EQ(v, "Restore");
  EXPECT_EQ(f.FindKey("COptPageGeneralDevInfo", "2147"), 3);
  EXPECT_EQ(f.FindKey("Missing", "2147"), -1);
  EXPECT_EQ(f.FindKey("COptPageGeneralDevInfo", "9999"), -1);
}

TEST_F(LanguageFile, AnotherHeaderEndsTheSectionAndNamesMatchAsSubstrings) {
  Write("[COptPageSceneSubStreamX]\n10=sub\nx[11]=y\n11=z\n[StringTable]\n保存=Save\n");
  CIniFile f;
  ASSERT_EQ(f.Load(path_), 1);
  std::string v;
  ASSERT_EQ(f.GetValue("COptPageSceneSubStream", "10", &v), 1);  // the X section matched first
  EXPECT_EQ(v, "sub");
  EXPECT_EQ(f.FindKey("COptPageSceneSubStream", "11"), 4);  // a line holding the key is tested, '[' or not
  EXPECT_EQ(f.FindKey("COptPageSceneSubStream", "保存"), -2);
  EXPECT_EQ(f.FindKey("StringTable", "保存"), 6);
}

// The file is taken as GBK characters, so a trail byte equal to '[' or '\' belongs to its
// character and starts no header or escape.
TEST_F(LanguageFile, GbkTrailBytesOfBracketAndBackslashAreText) {
  // 乕 is 81 5B and 乗 is 81 5C in GBK: read as bytes they would be '[' and '\'.
  Write("[StringTable]\n乕甲=first\n确定=OK\n值=乗n\n");
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  EXPECT_EQ(Language().GetString("乕甲"), "first");
  EXPECT_EQ(Language().GetString("确定"), "OK");  // the line before does not end the section
  EXPECT_EQ(Language().GetString("值"), "乗n");   // no line break made of the trail byte
}

// The three bytes come before the GBK text, and the first header must still be found behind them.
TEST_F(LanguageFile, ByteOrderMarkDoesNotHideTheFirstSection) {
  Write("[StringTable]\n保存=Save\n", "\xEF\xBB\xBF");
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  EXPECT_EQ(Language().GetString("保存"), "Save");
}

// LC_ALL and LC_MESSAGES are cleared so LANG alone decides the automatic choice: zh_CN keeps the
// built-in Chinese texts and en_US loads the file. An unknown type 7 is accepted and falls back to
// Chinese. -1 is refused with 0, and the texts stay Chinese.
TEST_F(LanguageFile, LanguageTypes) {
  Write("[StringTable]\n保存=Save\n");
  setenv("LANG", "zh_CN.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(Language().SetLanguage(LANGTYPE_AUTO), 1);
  EXPECT_EQ(Language().LanguageType(), LANGTYPE_CHINESE);
  EXPECT_EQ(Language().GetString("保存"), "保存");
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(Language().SetLanguage(LANGTYPE_AUTO), 1);
  EXPECT_EQ(Language().GetString("保存"), "Save");
  EXPECT_EQ(Language().SetLanguage(7), 1);
  EXPECT_EQ(Language().LanguageType(), LANGTYPE_CHINESE);
  EXPECT_EQ(Language().GetString("保存"), "保存");
  EXPECT_EQ(Language().SetLanguage(-1), 0);
  EXPECT_EQ(Language().GetString("保存"), "保存");
}

// A missing file in a writable folder is created empty and accepted. When its folder does not
// exist, SetLanguage returns 0 and creates no folder.
TEST_F(LanguageFile, MissingFileIsCreatedOnlyWhereTheFolderIsWritable) {
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);  // created empty
  EXPECT_TRUE(fs::exists(path_));
  setenv("QEL_CONFIG_LANG_FILE", (dir_ + "/missing/QELConfig.txt").c_str(), 1);
  EXPECT_EQ(Language().SetLanguage(LANGTYPE_FILE), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

// Both the file (0444) and its folder (0555) are read-only, so loading must need neither write
// access nor a new file.
TEST_F(LanguageFile, ReadOnlyFileIsStillRead) {
  Write("[StringTable]\n保存=Save\n");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  EXPECT_EQ(Language().GetString("保存"), "Save");
}

// Each GetErrorText call translates with the language current at that call: 1054 comes back in
// Chinese, then in the file's English, then in Chinese again. 2000 gives an empty text and 330
// gives "=====".
TEST_F(LanguageFile, ResultTextsFollowTheLanguageOfTheLookup) {
  Write("[StringTable]\n命令执行超时=Command timed out\n");
  Language().SetLanguage(LANGTYPE_CHINESE);
  EXPECT_EQ(GetErrorText(1054), "命令执行超时");
  EXPECT_EQ(GetErrorText(2000), "");
  EXPECT_EQ(GetErrorText(330), "=====");
  Language().SetLanguage(LANGTYPE_FILE);
  EXPECT_EQ(GetErrorText(1054), "Command timed out");
  Language().SetLanguage(LANGTYPE_CHINESE);
  EXPECT_EQ(GetErrorText(1054), "命令执行超时");
}

// Dialog 3001 has one control of each kind TranslateDialog handles. The static carries IDC_STATIC,
// which translation never touches.
const ui::DialogTemplate kDevInfo = {3001, "设备信息", 200, 120, {
    {ui::Kind::Static, ui::IDC_STATIC, "名称:", 5, 5, 40, 8},
    {ui::Kind::Button, 2146, "保存", 5, 20, 40, 14},
    {ui::Kind::Combo, 2228, "", 5, 40, 60, 40, 0, {"PAL", "NTSC"}},
    {ui::Kind::List, 2300, "", 5, 60, 100, 40},
    {ui::Kind::Tab, 2301, "", 110, 5, 80, 14, 0, {"一", "二"}},
    {ui::Kind::Edit, 2302, "", 110, 25, 60, 12},
}};

TEST_F(LanguageFile, TranslateDialogByControlId) {
  // A value is split into parts at "\n", and the parts after the first go to items or columns in
  // order, where an empty part keeps what is there. So "\n\nNTSC-M" leaves PAL and renames item 1,
  // and "Extra" finds no third column and adds none.
  Write("[COptPageGeneralDevInfo]\n3001=Device\n65535=Name\n2146=Save\n2228=\\n\\nNTSC-M\n"
        "2300=\\nNo.\\nName\\nExtra\n2301=\\nOne\n2302=typed\n");
  ASSERT_EQ(Language().SetLanguage(LANGTYPE_FILE), 1);
  ui::Dialog d(&kDevInfo);
  ASSERT_TRUE(d.Create());
  auto* list = d.Item<ui::ListCtrl>(2300);
  // Columns are inserted before translating because translation only renames columns that already
  // exist.
  list->InsertColumn(0, "#", 20);
  list->InsertColumn(1, "名称", 40);
  Language().TranslateDialog("COptPageGeneralDevInfo", d);
  EXPECT_EQ(d.GetWindowText(), "Device");
  EXPECT_EQ(d.Controls()[0]->GetWindowText(), "名称:");  // id 65535 is never translated
  EXPECT_EQ(d.GetDlgItemText(2146), "Save");
  auto* combo = d.Item<ui::ComboBox>(2228);
  EXPECT_EQ(combo->GetLBText(0), "PAL");
  EXPECT_EQ(combo->GetLBText(1), "NTSC-M");
  EXPECT_EQ(list->GetColumnText(0), "No.");
  EXPECT_EQ(list->GetColumnText(1), "Name");
  EXPECT_EQ(list->GetColumnCount(), 2);
  EXPECT_EQ(d.Item<ui::TabCtrl>(2301)->GetItemText(0), "One");
  EXPECT_EQ(d.Item<ui::TabCtrl>(2301)->GetItemText(1), "二");
  EXPECT_EQ(d.GetDlgItemText(2302), "typed");
  d.DestroyWindow();
}

// Returns 1 when every character of the first string is in the set, so an empty string passes
// against any set, even an empty one.
TEST(ContainsOnly, Cases) {
  EXPECT_EQ(ContainsOnly("", "0123"), 1);
  EXPECT_EQ(ContainsOnly("", ""), 1);
  EXPECT_EQ(ContainsOnly("3210", "0123"), 1);
  EXPECT_EQ(ContainsOnly("12a", kDecimalDigits), 0);
  EXPECT_EQ(ContainsOnly("中中", "中"), 1);
}

// CheckEditValue called from EN_CHANGE, as the pages do.
const ui::DialogTemplate kNumber = {3002, "", 100, 40, {{ui::Kind::Edit, 10, "", 5, 5, 60, 12}}};

struct CheckCase {
  const char* name;
  bool range;
  std::vector<std::string> typed;  // each replaces the text, as the user does
  std::string text;                // the edit's text after the last
  // lastGood is the text CheckEditValue last accepted. It is passed by reference and updated by
  // the check.
  std::string lastGood;
  int result;                      // of the check made for the last typing
};

class CheckEdit : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckEdit, KeepsTheEditToAcceptedText) {
  ASSERT_TRUE(ui::EnsureApplication());
  const CheckCase& c = GetParam();
  ui::Dialog d(&kNumber);
  std::string lastGood;
  std::vector<int> results;
  // CheckEditValue can set the edit's text itself, which fires EN_CHANGE again and runs a nested
  // check.
  d.OnNotify(ui::EN_CHANGE, 10, [&] {
    // A check that sets the text is checked again inside: results keep the order of the calls.
    const size_t slot = results.size();
    // The slot is reserved before the call so a nested check's result lands after it. Pushing
    // after the call would put the nested result first.
    results.push_back(-1);
    // 3600 is the upper bound, as over_max turns 4000 into 3600. A value under 10 gives 0 but is
    // left in the box. With range false, no bound applies.
    results[slot] = CheckEditValue(d.Item<ui::Edit>(10), kDecimalDigits, 3600, 10, c.range, lastGood);
  });
  ASSERT_TRUE(d.Create());
  size_t first = 0;
  for (const std::string& t : c.typed) {
    // Everything but the last key, then the last key on its own: its check is the one compared.
    const std::u32string keys = ui::FromUtf8(t).toStdU32String();
    ui::test::Retype(d, 10, ui::ToUtf8(QString::fromStdU32String(keys.substr(0, keys.empty() ? 0 : keys.size() - 1))));
    // first is taken after the retype, so only checks caused by the last key of the last text are
    // compared.
    first = results.size();
    if (keys.empty()) {
      // An empty text has no last key, so a Backspace makes the final change whose check is read.
      ui::test::Backspace(d, 10);
    } else {
      ui::test::Type(d, 10, ui::ToUtf8(QString::fromStdU32String(keys.substr(keys.size() - 1))));
    }
  }
  EXPECT_EQ(d.GetDlgItemText(10), c.text);
  EXPECT_EQ(lastGood, c.lastGood);
  // Guards the index below against a last key that caused no check.
  ASSERT_LT(first, results.size());
  EXPECT_EQ(results[first], c.result);
  d.DestroyWindow();
}

// In over_max, "400" passes and the final "0" makes 4000, above 3600, so the box and lastGood
// become 3600 and the check gives 0. In letter, "12a" is refused and the box goes back to lastGood
// "12". In cleared, an empty box is accepted with 1. In range_off, 99999 passes unbounded.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckEdit,
    ::testing::Values(CheckCase{"over_max", true, {"4000"}, "3600", "3600", 0},
                      CheckCase{"letter", true, {"12", "12a"}, "12", "12", 0},
                      CheckCase{"cleared", true, {"12", ""}, "", "", 1},
                      CheckCase{"below_min_kept", true, {"5"}, "5", "5", 0},
                      CheckCase{"range_off", false, {"99999"}, "99999", "99999", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::config
