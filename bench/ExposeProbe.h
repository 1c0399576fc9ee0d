#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <functional>

// Start-up measured as a whole process: the parent passes its steady-clock reading taken just
// before the spawn; the child prints "EXPOSED <seconds since spawn> <width>x<height>" once its
// window is exposed and the first frame painted, and ends its event loop.
namespace bench {

inline long long steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ExposeProbe : public QObject
{
public:
    // Call before show(): the window's handle is made here so that no expose is missed.
    // With `onExposed`, that gets the seconds since spawn instead, and the loop goes on.
    ExposeProbe(QWidget &window, long long spawnNanoseconds, std::function<void(double)> onExposed = {})
        : m_window(window), m_spawn(spawnNanoseconds), m_onExposed(std::move(onExposed))
    {
        m_window.winId();
        m_window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Expose && m_window.windowHandle()->isExposed()) {
            m_done = true;
            // The widget paints while it handles the expose: the zero timer runs after that frame.
            QTimer::singleShot(0, this, [this] {
                if (m_onExposed) {
                    m_onExposed(double(steadyNanoseconds() - m_spawn) / 1e9);
                    return;
                }
                std::printf("EXPOSED %.6f %dx%d\n", double(steadyNanoseconds() - m_spawn) / 1e9, m_window.width(),
                            m_window.height());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &m_window;
    long long m_spawn;
    std::function<void(double)> m_onExposed;
    bool m_done = false;
};

} // namespace bench
