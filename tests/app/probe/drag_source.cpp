// Another program's file drag, as a file manager starts one: a small window titled
// "Drag source" at the screen's bottom left corner that starts a drag of the files given as arguments (their file URLs, copy or
// move) when the left button is pressed in it and the mouse moves. It writes "ready" to
// standard output once its window is shown, then "dropped <action>" (the action the target took,
// 0 none) after each drag.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class TSource : public QWidget {
public:
    explicit TSource(QList<QUrl> AUrls) : FUrls(std::move(AUrls)) {
        setWindowTitle(QStringLiteral("Drag source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { FPressed = e->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!FPressed || !(e->buttons() & Qt::LeftButton)) return;
        FPressed = false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(FUrls);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("dropped %d\n", int(done));
        std::fflush(stdout);
    }
    void showEvent(QShowEvent*) override {
        std::printf("ready\n");
        std::fflush(stdout);
    }

private:
    QList<QUrl> FUrls;
    bool FPressed = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& a : app.arguments().mid(1)) urls << QUrl::fromLocalFile(a);
    TSource w(urls);
    const QRect screen = QApplication::primaryScreen()->geometry();
    w.move(screen.left(), screen.bottom() - w.height() - 40);
    w.show();
    return app.exec();
}
