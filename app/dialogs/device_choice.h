// What the device dialogs share: a combo box of drives or disks that mirrors
// the list of the last listing, its row with the refresh button, the media
// line, and buttons whose caption wraps.
#pragma once

#include "list_loading.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace Quorvantilexis {

// The combo box and the dock panel beside it: the refresh button at the
// right (its click runs refresh), the combo box filling the rest.
QWidget* RefreshRow(QComboBox* combo, std::function<void()> refresh, QPushButton** button = nullptr);
// A combo box of the dialogs' rows: stretched, 34 high.
QComboBox* DeviceCombo();
// The small wrapping line under a choice, in the theme's SubText colour.
QLabel* MediaLabel();
// A check box or radio button with its wrapping caption, as one row of the
// dialog's options.
QWidget* OptionRow(QAbstractButton* button, const QString& caption);
// The refusal of an image path that names no file: its title and text.
QString ImageNotFoundTitle();
QString ImageNotFoundText(const QString& path);
// Runs action once, when the window is first shown (the dialogs list their
// devices when they open, not when they are built).
void OnFirstShow(QWidget* window, std::function<void()> action);

// The list a combo box shows: entry i of the box is item i of the list,
// which holds only what the last listing that was applied found. Item has
// Display().
template <typename Item>
class DeviceChoice {
public:
    using List = std::vector<Item>;

    explicit DeviceChoice(QComboBox* combo) : combo_(combo) {}

    QComboBox* Combo() const { return combo_; }
    const List& Items() const { return items_; }
    ListLoading<Item>& Loading() { return loading_; }

    // The item behind the box's selection; none when nothing is chosen or
    // the entry chosen stands for no item (a placeholder, a message).
    const Item* Selected() const {
        const int index = combo_->currentIndex();
        if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
        return &items_[static_cast<std::size_t>(index)];
    }
    // The index of the first item for which match holds, or -1.
    int Find(const std::function<bool(const Item&)>& match) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (match(items_[i])) return static_cast<int>(i);
        return -1;
    }

    // Replaces the list; the box shows the items and selects index (-1 for
    // none). No selection signal comes while the box is filled.
    void Show(List items, int index) {
        items_ = std::move(items);
        const QSignalBlocker quiet(combo_);
        combo_->clear();
        combo_->setPlaceholderText(QString());
        for (const Item& item : items_) combo_->addItem(item.Display());
        combo_->setCurrentIndex(index);
    }
    // Empties the list; the box's one entry is the text, and it stays on
    // view with nothing chosen.
    void ShowOnly(const QString& text) {
        items_.clear();
        const QSignalBlocker quiet(combo_);
        combo_->clear();
        combo_->addItem(text);
        combo_->setPlaceholderText(text);
        combo_->setCurrentIndex(-1);
    }

private:
    QComboBox* combo_;
    List items_;
    ListLoading<Item> loading_;
};

}  // namespace Quorvantilexis
