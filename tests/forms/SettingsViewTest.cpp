// The binding's view of a window: each name resolves to the control
// findChild gives, and the window is walked once for all of a copy's
// look-ups, not once a look-up.
#include <QLineEdit>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <memory>

#include "MainFormFixture.h"
#include "forms/widgets/SettingsView.h"

namespace {

// Counts the times a search of the tree asks it for its type.
class CountedObject final : public QObject {
 public:
  CountedObject(QObject* parent, int& asked) : QObject(parent), asked_(asked) {}
  const QMetaObject* metaObject() const override {
    ++asked_;
    return QObject::metaObject();
  }

 private:
  int& asked_;
};

QLineEdit* Edit(QWidget* parent, const char* name, const char* text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  return edit;
}

TEST(WidgetBindingViewTest, FindsWhatFindChildFindsAndWalksTheWindowOnce) {
  App();
  QWidget root;
  auto* box = new QWidget(&root);
  int asked = 0;
  for (int i = 0; i < 20; ++i) new CountedObject(box, asked);
  Edit(box, "Twin", "deep");
  Edit(box, "Deep", "only here");
  auto* plain = new QObject(&root);
  plain->setObjectName("Edit");  // no control: the control of that name counts
  Edit(box, "Edit", "the edit");
  Edit(&root, "Twin", "direct");  // a direct child comes before a deeper one

  asked = 0;
  WidgetBindingView view(root);
  EXPECT_EQ(view.Text("Twin"), "direct");
  EXPECT_EQ(view.Text("Deep"), "only here");
  EXPECT_EQ(view.Text("Edit"), "the edit");
  EXPECT_FALSE(view.Has("Missing"));
  for (int i = 0; i < 30; ++i) view.SetText("Deep", std::to_string(i));
  EXPECT_EQ(view.Text("Deep"), "29");
  EXPECT_LE(asked, 20) << "the window walked " << asked / 20 << " times";

  // A control removed after the walk: its name finds the one left.
  delete root.findChild<QLineEdit*>("Twin", Qt::FindDirectChildrenOnly);
  EXPECT_EQ(view.Text("Twin"), "deep");
}

}  // namespace
