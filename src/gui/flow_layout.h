#pragma once
// Children left to right, wrapping to a new row where the next one no longer fits (the access row:
// a translation longer than the design's wraps instead of being cut short).
#include <QLayout>
#include <QList>

namespace runner {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return Arrange(QRect(0, 0, width, 0), Arrangement::MeasureOnly);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Whether Arrange moves the items or only finds the height they would take.
  enum class Arrangement { MeasureOnly, Place };
  // Returns the height the rows take.
  int Arrange(const QRect& rect, Arrangement arrangement) const;

  QList<QLayoutItem*> items_;
};

}  // namespace runner
