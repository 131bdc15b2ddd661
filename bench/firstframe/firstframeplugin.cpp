// A Qt generic plugin for the start-up benchmark. Loaded into a Qt program
// with QT_QPA_GENERIC_PLUGINS=firstframe, it waits for the first frame of the
// first top-level window: the window exposed and its widgets painted. Once
// that frame has gone to the window system it writes
//
//     <steady-clock nanoseconds> <window title>\n
//
// to the file descriptor named by VURN_FIRST_FRAME_FD and leaves the event
// loop, so the program ends as if its window had been closed at once. The
// program itself is not changed and does not know it is being timed.

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <string>

#include <unistd.h>

namespace {

const char kFdVariable[] = "VURN_FIRST_FRAME_FD";

class FirstFrameReporter : public QObject
{
public:
    explicit FirstFrameReporter(int fd)
        : fd_(fd)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    ~FirstFrameReporter() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (done_)
            return false;
        if (event->type() == QEvent::Expose && !window_) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isTopLevel())
                window_ = window;
        } else if (event->type() == QEvent::Paint && window_ && watched->isWidgetType()) {
            // Filters see an event before it is delivered, and a widget
            // window paints all its widgets and flushes them to the screen
            // in one go; a queued call runs once that is over.
            done_ = true;
            QMetaObject::invokeMethod(this, &FirstFrameReporter::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report()
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const std::string line =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + ' '
            + (window_ ? window_->title().toStdString() : std::string()) + '\n';
        // The reader waits for the whole line; a short pipe write of a few
        // dozen bytes is atomic.
        if (::write(fd_, line.data(), line.size()) < 0)
            qWarning("firstframe: cannot report the first frame");
        ::close(fd_);
        fd_ = -1;
        QCoreApplication::exit(0);
    }

    int fd_;
    bool done_ = false;
    QPointer<QWindow> window_;
};

} // namespace

class FirstFramePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstframe.json")

public:
    QObject *create(const QString &key, const QString &parameters) override
    {
        Q_UNUSED(key);
        Q_UNUSED(parameters);
        bool ok = false;
        const int fd = qEnvironmentVariableIntValue(kFdVariable, &ok);
        if (!ok || fd < 0) {
            qWarning("firstframe: %s names no file descriptor", kFdVariable);
            return nullptr;
        }
        return new FirstFrameReporter(fd);
    }
};

#include "firstframeplugin.moc"
