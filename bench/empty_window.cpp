// The baseline for start-up time: an empty Qt main window with one label, nothing else.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Empty window");
  window.setCentralWidget(new QLabel("label", &window));
  window.resize(651, 506);
  window.show();
  return app.exec();
}
