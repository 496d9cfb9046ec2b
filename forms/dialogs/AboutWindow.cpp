/*
 * Builds the About window, fills it on each showing and adds the menu item that opens it.
 * AboutClick puts fresh texts into the one existing window and runs it modally; showEvent then
 * turns those texts and the God Mode flag into the memo's lines. A press ends either in the window
 * itself, which accepts, or in the corner square, which first tries God Mode and then accepts.
 */
#include "forms/dialogs/AboutWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>

#include "forms/dialogs/GodMode.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramWindows.h"
#include "settings/FlashList.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kClientWidth = 454, kClientHeight = 211;

// The square that takes the gesture; it paints nothing.
class GodModeSquare final : public QWidget {
 public:
  explicit GodModeSquare(TAboutForm& about) : QWidget(&about), about_(about) {}

 protected:
  // An accepted press does not travel on to the parent window, whose own mousePressEvent would
  // close it through FormClick as well.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    about_.GodModeShapeMouseDown();
  }

 private:
  TAboutForm& about_;
};

// Hands the widget back with its own type, so that making, naming and storing it fit in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  // Registers the pictures explicitly, which Qt needs when resources come from a static library;
  // FormShow loads them by their ":/" paths.
  Q_INIT_RESOURCE(AboutPictures);
  setObjectName("AboutForm");
  setWindowTitle("About");
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFont(QFont("Tahoma"));

  // Made first so that the panel lies over it.
  GodModeShape = Named(new GodModeSquare(*this), "GodModeShape");
  // 194 + 17 = 211, so the square ends exactly at the window's bottom edge.
  GodModeShape->setGeometry(0, 194, 17, 17);
  // The panel is disabled and lets every press through to what lies under
  // it: the window, or the square.
  InfoPanel = Named(new QWidget(this), "InfoPanel");
  InfoPanel->setGeometry(0, 0, kClientWidth, kClientHeight);
  InfoPanel->setEnabled(false);
  InfoPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
  LogoImage = Named(new QLabel(InfoPanel), "LogoImage");
  LogoImage->setGeometry(36, 48, 110, 36);
  BottomImage = Named(new QLabel(InfoPanel), "BottomImage");
  BottomImage->setGeometry(0, 186, kClientWidth, 25);
  InfoMemo = Named(new QPlainTextEdit(InfoPanel), "InfoMemo");
  InfoMemo->setGeometry(150, 48, 280, 135);
  InfoMemo->setFrameShape(QFrame::NoFrame);
  InfoMemo->setReadOnly(true);
  QFont memoFont("Arial");
  memoFont.setPixelSize(13);
  InfoMemo->setFont(memoFont);
  QPalette memoColours = InfoMemo->palette();
  // The memo sits on a disabled panel and is drawn with the Disabled colours; setting that group
  // too keeps its text black instead of greyed.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    memoColours.setColor(group, QPalette::Base, Qt::white);
    memoColours.setColor(group, QPalette::Text, Qt::black);
  }
  InfoMemo->setPalette(memoColours);
  InfoMemo->setPlainText("Velmora MP Tool");

  // On a 1920 x 1080 screen this gives (1920 - 454) / 2 = 733 and (1080 - 211) / 2 = 434. Without
  // a primary screen the window is not moved.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

// The window is reused, so the memo is emptied before the lines are appended; otherwise each
// showing would add them again.
void TAboutForm::FormShow() {
  InfoMemo->clear();
  for (const std::string& line : AboutInfoLines(Texts, g_bGodMode.load() != 0))
    InfoMemo->appendPlainText(QString::fromStdString(line));
  setWindowTitle(QString::fromStdString(AboutCaption()));
  LogoImage->setGeometry(22, LogoImage->y(), 110, 70);
  LogoImage->setPixmap(QPixmap(":/PngImage_1"));
  BottomImage->setPixmap(QPixmap(":/PngImage_2"));
}

void TAboutForm::FormClick() { accept(); }

void TAboutForm::GodModeShapeMouseDown() {
  EnterGodMode(ProgramWindow<QMainWindow>("MainForm"));
  accept();
}

void TAboutForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TAboutForm::mousePressEvent(QMouseEvent* event) {
  QDialog::mousePressEvent(event);
  FormClick();
}

void AboutClick() {
  auto* about = ProgramWindow<TAboutForm>("AboutForm");
  if (!about) return;
  // Must come before exec(), whose showEvent reads Texts.
  about->Texts = BuildAboutTexts(gFwVersion.gdpVersion, sFlashIniVer);
  about->exec();
}

void AddAboutMenuItem(QMainWindow& window) {
  // The menu is looked up by object name, not by title, which is why a new one is given the name
  // below.
  QMenu* help = window.menuBar()->findChild<QMenu*>("Help");
  if (!help) {
    help = window.menuBar()->addMenu("Help");
    help->setObjectName("Help");
  }
  QAction* about = help->addAction("About");
  about->setObjectName("About");
  ConnectGuarded(about, &QAction::triggered, &window, [] { AboutClick(); });
}
