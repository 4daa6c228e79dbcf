#pragma once
// A runtime on disk for the panel (config.ini, languages, templates, products, answers of the service
// tool and the version commands) and the main window with its dialogs on a faked context.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "fakes.h"
#include "gui/auth_config_dialog.h"
#include "gui/config_port_dialog.h"
#include "gui/main_form.h"

// Readable failures for geometry.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

namespace runner::testing {

inline LaunchResult Up(const std::string& name) { return ScQuery(name, ScState::Running); }
inline LaunchResult Down(const std::string& name) { return ScQuery(name, ScState::Stopped); }

inline constexpr const char* kApache = "vavireri";
inline constexpr const char* kMysql = "vozuzev";

class Panel {
 public:
  Panel() {
    rt.WriteMinimalRuntime();
    rt.WriteProducts({"quarno"});
    rt.launcher.ScriptOut(rt.Location() + "runner/vc_detector", "VC++ runtime: INSTALLED");
    rt.launcher.ScriptOut(rt.Location() + "php/php --version", "PHP 8.2.7 (cli)\n");
    rt.launcher.ScriptOut(rt.Location() + "apache/bin/httpd -v", "Server version: Apache/2.4.57\n");
    rt.launcher.ScriptOut(rt.Location() + "mysql/bin/mysqld --version", "mysqld  Ver 10.11.6-MariaDB\n");
    Services({Up(kApache)}, {Up(kMysql)});
    // Both services are registered from this runtime unless a test says otherwise.
    rt.launcher.ScriptOut(std::string("sc qc ") + kApache, "        BINARY_PATH_NAME   : \"" + rt.Location() +
                                                               "apache/bin/httpd\" -k runservice\r\n");
    rt.launcher.ScriptOut(std::string("sc qc ") + kMysql, "        BINARY_PATH_NAME   : \"" + rt.Location() +
                                                              "mysql/bin/mysqld\" vozuzev\r\n");
  }

  // The answers of "sc query" for each service, in order; the last one repeats.
  void Services(std::vector<LaunchResult> apache, std::vector<LaunchResult> mysql) {
    rt.launcher.Script(std::string("sc query ") + kApache, std::move(apache));
    rt.launcher.Script(std::string("sc query ") + kMysql, std::move(mysql));
  }

  // The windows in their order, as the program creates them.
  void Create() {
    form = std::make_unique<TMainForm>(ctx);
    form->Open();
    // The window's look behind it (each second, at each activation) is the tests' own to make
    // (TMainForm::Reread), so that no look takes an answer a test scripted for a later step.
    form->LookBehindAutomatically(false);
    portDialog = form->PortDialog();
    authDialog = form->AuthDialog();
  }

  std::vector<std::string> MemoLines() const {
    std::vector<std::string> lines;
    for (const QString& line : form->MemoMessager->toPlainText().split('\n'))
      lines.push_back(line.toStdString());
    return lines;
  }
  bool MemoHas(const std::string& text) const {
    return form->MemoMessager->toPlainText().toStdString().find(text) != std::string::npos;
  }

  TestRuntime rt;
  Context& ctx = rt.ctx;
  std::unique_ptr<TMainForm> form;
  TConfigPortDialog* portDialog = nullptr;
  TAuthConfigDialogForm* authDialog = nullptr;
};

class PanelTest : public ::testing::Test, public Panel {};

inline std::string Text(const QString& text) { return text.toStdString(); }

// A caption as it reads, without its access key ("&Exit", "退出(&X)": "Exit", "退出").
inline std::string Caption(const QString& text) {
  QString plain = text;
  static const QRegularExpression appended(R"(\(&.\)$)");
  plain.remove(appended);
  QString out;
  for (qsizetype i = 0; i < plain.size(); ++i) {
    if (plain[i] == '&' && i + 1 < plain.size()) ++i;
    out += plain[i];
  }
  return out.toStdString();
}

// The captions of a menu, "-" for a separator, hidden items left out.
inline std::vector<std::string> Captions(const QList<QAction*>& actions) {
  std::vector<std::string> out;
  for (const QAction* a : actions) {
    if (!a->isVisible()) continue;
    out.push_back(a->isSeparator() ? "-" : Caption(a->text()));
  }
  return out;
}

}  // namespace runner::testing
