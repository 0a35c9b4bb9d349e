// Drive and disk lists for the device dialogs, written by hand, and a
// lister that holds each listing until the test lets it end, so that a
// test decides in which order listings finish.
#pragma once

#include "app/core/iso_core.h"
#include "app/core/core_exception.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace qvx::test {

using Drive = Quorvantilexis::Core::IsoCore::OpticalInfo;
using Disk = Quorvantilexis::Core::IsoCore::DiskInfo;

inline constexpr int64_t kCdBytes = 736'966'656;     // 359,847 sectors of a blank 80-minute CD-R
inline constexpr int64_t kDvdBytes = 4'700'372'992;  // a single-layer DVD

// A writer holding a blank CD-R.
Drive BlankCdWriter(const QString& device = "/dev/sr0");
// A writer without a disc.
Drive EmptyWriter(const QString& device = "/dev/sr0");
// A drive that only reads, holding a pressed DVD.
Drive ReadOnlyDrive(const QString& device = "/dev/sr1");
// A writer holding a DVD+RW with data on it.
Drive RewritableDvdWriter(const QString& device = "/dev/sr0");

Disk UsbStick(int32_t number, const QString& device, const QString& model = "SanDisk Cruzer",
              int64_t size = int64_t{16} << 30);
Disk InternalDisk(int32_t number, const QString& device, bool isProtected);

// Each call of the lister takes the next answer in order (a list or an
// engine error) and returns it once the test has let that call end. The
// lister may be called on any thread; the test's own calls come from the
// UI thread.
template <typename Item>
class GatedLister {
public:
    using List = std::vector<Item>;
    struct Failure {
        int32_t code;
        QString message;
    };

    // The answers, in the order the calls come; a call beyond them fails.
    GatedLister& Then(List list) { return Push(Answer{std::move(list)}); }
    GatedLister& ThenFail(int32_t code, QString message) { return Push(Answer{Failure{code, std::move(message)}}); }

    // The call number index (from 0) may end; calls not yet made end at
    // once when they come.
    void Release(int index) {
        std::lock_guard lock(state_->mutex);
        state_->released.push_back(index);
        state_->changed.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard lock(state_->mutex);
        state_->all = true;
        state_->changed.notify_all();
    }
    int Calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // The argument of each call, for listers that take one (all disks).
    std::vector<bool> Arguments() const {
        std::lock_guard lock(state_->mutex);
        return state_->arguments;
    }

    std::function<List()> Lister() const {
        return [state = state_] { return Call(*state, false); };
    }
    std::function<List(bool)> ListerWithFlag() const {
        return [state = state_](bool flag) { return Call(*state, flag); };
    }

    ~GatedLister() { ReleaseAll(); }

private:
    using Answer = std::variant<List, Failure>;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Answer> answers;
        std::vector<int> released;
        std::vector<bool> arguments;
        bool all = false;
        int calls = 0;
    };

    GatedLister& Push(Answer answer) {
        std::lock_guard lock(state_->mutex);
        state_->answers.push_back(std::move(answer));
        return *this;
    }

    static List Call(State& state, bool flag) {
        std::unique_lock lock(state.mutex);
        const int index = state.calls++;
        state.arguments.push_back(flag);
        std::optional<Answer> answer;
        if (!state.answers.empty()) {
            answer = std::move(state.answers.front());
            state.answers.pop_front();
        }
        state.changed.wait(lock, [&] {
            return state.all || std::find(state.released.begin(), state.released.end(), index) != state.released.end();
        });
        if (!answer) throw Quorvantilexis::Core::CoreException(-1, QStringLiteral("no listing scripted"));
        if (auto* failure = std::get_if<Failure>(&*answer))
            throw Quorvantilexis::Core::CoreException(failure->code, failure->message);
        return std::get<List>(std::move(*answer));
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Answers at once, always with the same list.
template <typename Item>
std::function<std::vector<Item>()> FixedList(std::vector<Item> items) {
    return [items = std::move(items)] { return items; };
}

}  // namespace qvx::test
