// The main window on a 1,024 x 600 screen at the scale this run's environment sets (1, 1.5 or 2): its
// minimum size fits the screen's available area, it opens within it, its buttons stay inside the
// window side by side, and at scale 1 it keeps its designed size.
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "gui_fixture.h"

namespace runner::testing {
namespace {

TEST_F(PanelTest, TheWindowFitsASmallScreenAtThisScale) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // (1,024 / 1.5 pixels round to 683 of the scaled screen.)
  ASSERT_NEAR(screen->geometry().width() * screen->devicePixelRatio(), 1024, 1) << "not the small screen";
  ASSERT_NEAR(screen->geometry().height() * screen->devicePixelRatio(), 600, 1);
  Create();
  const QSize designed = form->size();
  form->CenterOnScreen();
  form->show();
  QApplication::processEvents();
  const QRect available = screen->availableGeometry();
  EXPECT_LE(form->minimumWidth(), available.width());
  EXPECT_LE(form->minimumHeight(), available.height());
  EXPECT_LE(form->minimumSizeHint().width(), available.width()) << "what the window's parts need";
  EXPECT_TRUE(available.contains(form->frameGeometry()))
      << form->frameGeometry().x() << "," << form->frameGeometry().y();
  if (screen->devicePixelRatio() == 1) {
    EXPECT_EQ(form->size(), designed) << "the designed size where it fits";
  }

  // At its narrowest the buttons keep inside the window, in their order, without overlapping.
  form->resize(form->minimumSize());
  QApplication::processEvents();
  int right = 0;
  for (const QPushButton* button :
       {form->ButtonRun, form->ButtonVisit, form->ButtonStop, form->ButtonQnOffical}) {
    EXPECT_GE(button->x(), right) << Text(button->objectName());
    right = button->geometry().right();
  }
  EXPECT_LT(right, form->centralWidget()->width());
  EXPECT_LE(form->width(), available.width());
}

}  // namespace
}  // namespace runner::testing
