// The panel's start button, timed: the panel's own start-up on a laid-out runtime, then one click on
// the start button, timed from the click until the handler has returned, and the run state it left.
// Questions are answered No (the weak-password offer), so nothing waits for a person. Run it on a
// virtual or offscreen display (QT_QPA_PLATFORM=offscreen) with the runtime's service registry.
// Usage: runner_bench_panel RUNTIME_FOLDER
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "bench_support.h"
#include "core/base/context.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"
#include "native/host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: runner_bench_panel RUNTIME_FOLDER\n";
    return 2;
  }
  // The runtime's stand-ins of the service tools come first, as for the panel lying in the runtime.
  const char* path = std::getenv("PATH");
  const std::string tools = std::string(argv[1]) + "/runner/bin";
  ::setenv("PATH", (path != nullptr && *path != '\0' ? tools + ":" + path : tools).c_str(), 1);
  QApplication app(argc, argv);
  runner::Host host;
  runner::bench::AnswerNo prompter;
  runner::QtShell shell(host.SystemShell());
  runner::QtPump pump;
  runner::Context ctx;
  host.Wire(ctx);
  // The runtime is the folder the panel lies in: this one's.
  ctx.exePath = std::string(argv[1]) + "/runner-panel";
  ctx.sv.prompter = &prompter;
  ctx.sv.shell = &shell;
  ctx.sv.console = &host.Console();
  ctx.sv.pump = &pump;

  runner::TMainForm form(ctx);
  form.Open();
  if (form.QuitRequested()) {
    std::cerr << "the panel refused to start on " << argv[1] << "\n";
    return 1;
  }
  form.show();
  QApplication::processEvents();

  const auto began = std::chrono::steady_clock::now();
  form.ButtonRun->click();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  const bool running = ctx.run.state == runner::RunState::Running;
  std::cout << "start button to running: " << ms << " ms\nstate: " << (running ? "running" : "not running")
            << "\n";
  return running ? 0 : 1;
}
