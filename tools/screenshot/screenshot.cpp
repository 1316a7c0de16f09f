// isptool-screenshot: writes a PNG of the X screen, for `./dev shot`.
//
//   isptool-screenshot OUT.png
//   isptool-screenshot OUT.png --progress X,Y,W,H --at PERCENT [--timeout S]
//
// With --progress it waits (up to --timeout seconds, 60 by default) until
// the progress bar in that rectangle is filled to at least PERCENT with a
// green bar, and takes the picture then. Exit code 0 written, 1 failed or
// timed out, 2 usage.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <cstdio>

namespace {

// Share of the bar's middle row that is green.
double filled(const QImage& screen, const QRect& bar) {
    const int y = bar.center().y();
    int green = 0;
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const QColor c = screen.pixelColor(x, y);
        if (c.green() > 150 && c.red() < 120 && c.blue() < 120) ++green;
    }
    return bar.width() > 0 ? 100.0 * green / bar.width() : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: isptool-screenshot OUT.png [--progress X,Y,W,H --at PERCENT] [--timeout S]\n");
        return 2;
    }
    QRect bar;
    double at = -1;
    int timeoutS = 60;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--progress") {
            const QStringList v = args[i + 1].split(',');
            if (v.size() == 4) bar = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        } else if (args[i] == "--at") {
            at = args[i + 1].toDouble();
        } else if (args[i] == "--timeout") {
            timeoutS = args[i + 1].toInt();
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QImage shot = screen->grabWindow(0).toImage();
        if (bar.isNull() || at < 0 || filled(shot, bar) >= at) {
            if (!shot.save(args[1], "PNG")) return 1;
            return 0;
        }
        if (timer.elapsed() > timeoutS * 1000) {
            std::fprintf(stderr, "isptool-screenshot: the progress bar did not reach %.0f %%\n", at);
            return 1;
        }
        QThread::msleep(40);
    }
}
