// The panel with the keyboard alone and with a screen reader, in the three shipped languages: every
// menu and item has an access key of its own in its menu, F10 reaches the menu bar, every Tab stop shows
// that it has the focus, the port dialog starts at its first field, and every visible control and menu
// item has a name for a reader (through Qt's accessibility interface, as a reader asks).
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <map>
#include <set>

#include "gui_fixture.h"

namespace runner::testing {
namespace {

namespace fs = std::filesystem;

// The window as the one the keyboard types into. The offscreen platform activates a tool window only
// when asked directly.
void Activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(window->isActiveWindow()) << Text(window->objectName());
}

const char* const kLanguages[] = {"zh_cn", "zh_tw", "en"};

class KeyboardAccessTest : public PanelTest {
 protected:
  void SetUp() override {
    for (const char* code : kLanguages) {
      const std::string file = std::string(code) + ".ini";
      fs::copy_file(fs::path(RUNNER_SOURCE_DIR) / "runtime/runner/languages" / file,
                    rt.root / "runner/languages" / file, fs::copy_options::overwrite_existing);
    }
    Services({Down(kApache)}, {Down(kMysql)});
    Create();
    form->show();
    Activate(form.get());
  }

  // The language as the user chooses it, from its menu item.
  void Speak(const std::string& code) {
    const std::map<std::string, QAction*> items = {
        {"zh_cn", form->MenuItemZhcn}, {"zh_tw", form->MenuItemZhtw}, {"en", form->MenuItemEn}};
    items.at(code)->trigger();
  }

  // Every menu of the window with its items: the bar, each of its menus and their submenus, the tray's.
  std::vector<std::pair<std::string, QList<QAction*>>> Menus() const {
    std::vector<std::pair<std::string, QList<QAction*>>> menus = {{"menu bar", form->menuBar()->actions()},
                                                                  {"tray", form->trayMenu->actions()}};
    for (QMenu* menu : form->menuBar()->findChildren<QMenu*>()) {
      menus.emplace_back(Caption(menu->title()), menu->actions());
    }
    return menus;
  }
};

TEST_F(KeyboardAccessTest, EveryMenuItemHasAnAccessKeyOfItsOwnInItsMenu) {
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    Speak(code);
    for (const auto& [menu, actions] : Menus()) {
      std::map<QString, std::string> taken;
      for (const QAction* item : actions) {
        if (item->isSeparator()) continue;
        const QString key = QKeySequence::mnemonic(item->text()).toString();
        EXPECT_FALSE(key.isEmpty()) << menu << ": " << Text(item->text());
        if (key.isEmpty()) continue;
        const auto [other, fresh] = taken.emplace(key, Text(item->text()));
        EXPECT_TRUE(fresh) << menu << ": " << Text(key) << " on " << Text(item->text()) << " and "
                           << other->second;
        // English captions carry the key in a word of their own, not appended.
        if (std::string(code) == "en" && item->isVisible()) {
          EXPECT_FALSE(item->text().contains("(&")) << Text(item->text());
        }
      }
    }
  }
}

TEST_F(KeyboardAccessTest, F10OpensTheFirstMenu) {
  QTest::keyClick(form.get(), Qt::Key_F10);
  EXPECT_EQ(form->menuBar()->activeAction(), form->MenuItemService->menuAction());
}

// The port dialog starts at Apache's port, its text selected, whichever field the keyboard left.
TEST_F(KeyboardAccessTest, ThePortDialogOpensAtItsFirstFieldWithItsTextSelected) {
  form->hide();  // the dialog alone, so that it is the active window
  for (int round = 0; round < 2; ++round) {
    portDialog->show();
    Activate(portDialog);
    EXPECT_EQ(QApplication::focusWidget(), portDialog->Edit1) << round;
    EXPECT_EQ(Text(portDialog->Edit1->selectedText()), "80") << round;
    portDialog->Edit2->setFocus();
    portDialog->hide();
  }
}

// Tab from stop to stop, each drawn while it has the focus and again once Tab has moved on: the two
// must differ. Returns the stops in their order.
std::vector<std::string> ExpectEveryTabStopShowsItsFocus(QWidget* window) {
  Activate(window);
  std::vector<std::string> names;
  std::map<QWidget*, QImage> focused;
  QWidget* first = nullptr;
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window,
                    Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr || now == first) break;
    if (first == nullptr) first = now;
    names.push_back(Text(now->objectName()));
    focused[now] = now->grab().toImage();
  }
  // Once more round, each drawn without the focus (the next one has it).
  for (const auto& [stop, image] : focused) {
    if (stop->hasFocus()) QTest::keyClick(stop, Qt::Key_Tab);
    EXPECT_NE(image, stop->grab().toImage()) << Text(stop->objectName()) << " looks the same with the focus";
  }
  return names;
}

TEST_F(KeyboardAccessTest, EveryTabStopShowsWhenItHasTheFocus) {
  EXPECT_GE(ExpectEveryTabStopShowsItsFocus(form.get()).size(), 5u);
  form->hide();  // each dialog alone, so that it is the active window
  portDialog->show();
  EXPECT_EQ(ExpectEveryTabStopShowsItsFocus(portDialog),
            (std::vector<std::string>{"Edit2", "Button1", "UpDown1", "UpDown2", "CheckBox1",
                                      "NetworkCheckBox", "Edit1"}));
  portDialog->hide();
  authDialog->show();
  EXPECT_GE(ExpectEveryTabStopShowsItsFocus(authDialog).size(), 3u);
}

// What a reader is told of each visible control of a window (Qt's own inner parts left out) and of
// each menu item, which it reads through the menu's accessible children.
void ExpectEverythingNamed(QWidget* window, const std::string& code) {
  std::vector<QWidget*> widgets = {window};
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isVisible() && !w->objectName().startsWith("qt_") && !w->inherits("QSizeGrip"))
      widgets.push_back(w);
  }
  for (QWidget* w : widgets) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr) << Text(w->objectName());
    EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty())
        << code << ": " << Text(window->objectName()) << " > " << w->metaObject()->className() << " "
        << Text(w->objectName());
  }
}

TEST_F(KeyboardAccessTest, EveryVisibleControlAndMenuItemHasANameForAReader) {
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    Speak(code);
    ExpectEverythingNamed(form.get(), code);
    for (QMenu* menu : form->findChildren<QMenu*>()) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
      for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* item = iface->child(i);
        if (item->role() == QAccessible::Separator) continue;
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty())
            << code << ": " << Text(menu->title()) << " #" << i;
      }
    }
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form->menuBar());
    for (int i = 0; i < bar->childCount(); ++i) {
      EXPECT_FALSE(bar->child(i)->text(QAccessible::Name).isEmpty()) << code << ": menu bar #" << i;
    }
    portDialog->show();
    ExpectEverythingNamed(portDialog, code);
    portDialog->hide();
    authDialog->show();
    ExpectEverythingNamed(authDialog, code);
    authDialog->hide();
  }
  // Where a caption alone does not say what happens, the description does; the message panel is the
  // log, and the port fields are named by their labels.
  Speak("en");
  QAccessibleInterface* run = QAccessible::queryAccessibleInterface(form->ButtonRun);
  EXPECT_EQ(Text(run->text(QAccessible::Name)), Text(form->ButtonRun->text()));
  EXPECT_EQ(Text(run->text(QAccessible::Description)), "Start Quarno: starts Apache and MySQL");
  EXPECT_EQ(Text(QAccessible::queryAccessibleInterface(form->MemoMessager)->text(QAccessible::Name)),
            "Message log");
  portDialog->show();
  EXPECT_EQ(Text(QAccessible::queryAccessibleInterface(portDialog->Edit1)->text(QAccessible::Name)),
            Text(portDialog->Label1->text()));
}

// The states in the status bar are read as they are shown, and change as the state changes.
TEST_F(KeyboardAccessTest, TheStatusBarsStatesAreReadAsShown) {
  Speak("en");
  QAccessibleInterface* apache = QAccessible::queryAccessibleInterface(form->statusApache);
  EXPECT_EQ(Text(apache->text(QAccessible::Name)), Text(form->statusApache->text()));
  EXPECT_EQ(Text(apache->text(QAccessible::Name)), "Apache (80): stopped");
  EXPECT_EQ(Text(QAccessible::queryAccessibleInterface(form->statusAddress)->text(QAccessible::Name)),
            "Product address: the services are not running");
}

}  // namespace
}  // namespace runner::testing
