// The panel: the platform's services, the three windows in their order, the message loop.
#include <QApplication>
#include <cstdint>
#include <optional>

#include "core/base/context.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"
#include "native/host.h"

int main(int argc, char** argv) {
  if (const std::optional<int> helper = runner::Host::RunHelper(argc, argv)) return *helper;
  QApplication app(argc, argv);
  app.setWindowIcon(runner::AppIcon());

  runner::Host host;
  runner::QtPrompter prompter;
  runner::QtShell shell(host.SystemShell());
  runner::QtPump pump;

  runner::Context ctx;
  host.Wire(ctx);
  ctx.sv.prompter = &prompter;
  ctx.sv.shell = &shell;
  ctx.sv.console = &host.Console();
  ctx.sv.pump = &pump;

  // The main window's opening runs the start-up sequence (its message panel is the context's sink).
  runner::TMainForm mainForm(ctx);
  mainForm.nativeFront = [&host](std::uintptr_t window) { host.BringToFront(window); };
  mainForm.Open();
  prompter.SetParent(&mainForm);
  // A refused install path or prerequisite ends the program here, without saving the settings; so
  // does a second panel, which first lets the one that runs take the foreground.
  if (mainForm.QuitRequested()) {
    if (mainForm.OtherPanelHolds()) {
      host.LetOtherWindowTakeFront();
      mainForm.AskOtherPanelToFront();
    }
    return 0;
  }

  mainForm.CenterOnScreen();
  mainForm.show();
  return app.exec();
}
