// The device dialogs' listings of drives and disks: each on a thread of its
// own, so the dialog keeps answering while a drive spins up, and only the
// newest one applied. The UI thread looks at the result from a timer
// instead of being called back from the worker: nothing of ours crosses
// Qt's event queue between the two threads, and a dialog that closes
// meanwhile is never reached from the worker.
#pragma once

#include "app/core/core_exception.h"
#include "app/ui/guarded_slot.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace Quorvantilexis {

// The message of a failure as the user sees it, in the user's language
// also where the failure carries no text of its own (the engine's words).
inline QString MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Core::CoreException& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return Core::OutOfMemoryText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return Core::UnexpectedErrorText();
    }
}

// Listings started one after another, of which only the newest counts: a
// slow listing that ends after a newer one is dropped, never shown over it.
// Each runs on a thread of its own; the result is applied on the UI thread.
template <typename Item>
class ListLoading {
public:
    using List = std::vector<Item>;
    using Lister = std::function<List()>;
    // Either the list or the failure's message.
    struct Outcome {
        List items;
        std::optional<QString> error;
    };
    using Apply = std::function<void(Outcome)>;

    ListLoading() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, Ui::Guarded([this] { Collect(); }));
    }
    // Waits for the listings still running; none of them is applied.
    ~ListLoading() {
        poll_.stop();
        running_.clear();
    }
    ListLoading(const ListLoading&) = delete;
    ListLoading& operator=(const ListLoading&) = delete;

    // Starts a listing; apply runs with its outcome once it has ended,
    // unless a newer one was started meanwhile.
    void Start(Lister lister, Apply apply) {
        const int generation = ++newest_;
        running_.emplace(generation, Running{std::async(std::launch::async, std::move(lister)), std::move(apply)});
        poll_.start();
    }

    // The newest listing has not been applied yet.
    bool Loading() const { return running_.count(newest_) != 0; }
    // Applies what has ended; also run by the timer.
    void Collect() {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->second.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                ++it;
                continue;
            }
            Running done = std::move(it->second);
            const bool newest = it->first == newest_;
            it = running_.erase(it);
            if (!newest) continue;
            Outcome outcome;
            try {
                outcome.items = done.result.get();
            } catch (...) {
                outcome.error = MessageOf(std::current_exception());
            }
            if (running_.empty()) poll_.stop();
            done.apply(std::move(outcome));
            return;  // apply may have started another listing
        }
        if (running_.empty()) poll_.stop();
    }

private:
    struct Running {
        std::future<List> result;
        Apply apply;
    };
    std::map<int, Running> running_;
    int newest_ = 0;
    QTimer poll_;
};

}  // namespace Quorvantilexis
