// Answers the modal windows a call under test opens, one step per window,
// in order, from inside their own event loops.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace qvx::test {

class ModalScript {
public:
    explicit ModalScript(int timeoutMs = 15000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // The next modal window must be a T; the action answers it (and should
    // close it). A step starts once the window of the one before is gone.
    template <typename T>
    ModalScript& Then(std::function<void(T*)> action) {
        steps_.push_back([action](QWidget* widget) {
            T* window = qobject_cast<T*>(widget);
            if (!window) return false;
            action(window);
            return true;
        });
        return *this;
    }

    // Starts watching; the steps run while the caller blocks in its call.
    void Start();
    // Every step has run.
    bool Finished() const { return next_ == steps_.size(); }

private:
    void Poll();

    std::vector<std::function<bool(QWidget*)>> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> answered_;
    bool waitingForClose_ = false;
    bool acting_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
    int timeoutMs_;
};

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace qvx::test
