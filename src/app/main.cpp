// The panel: the platform's services, the three windows in their order, the message loop.
#include <QApplication>
#include <cstdint>
#include <exception>

#include "core/base/context.h"
#include "core/config/settings.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"
#include "native/host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setWindowIcon(runner::AppIcon());

  runner::Host host;
  runner::QtPrompter prompter;
  runner::QtShell shell(host.SystemShell());
  runner::QtPump pump;

  runner::Context ctx;
  host.Wire(ctx);
  // The debug console closed by its own button: the settings are saved on the window's thread, which
  // runs the posted call between two steps of whatever it is doing, and the panel goes on.
  host.OnConsoleClosed([&ctx] {
    QMetaObject::invokeMethod(
        qApp,
        [&ctx] {
          try {
            runner::SaveConfig(ctx, false);
          } catch (const std::exception&) {
            // The close of the panel saves again and shows what fails then.
          }
        },
        Qt::BlockingQueuedConnection);
  });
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
