// The baseline for start-up time: an empty Qt main window with one Japanese label, nothing else:
// the floor for a window that has to find a face for Japanese text.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Empty window");
  window.setCentralWidget(new QLabel(QString::fromUtf8("日本語のラベル"), &window));
  window.resize(651, 506);
  window.show();
  return app.exec();
}
