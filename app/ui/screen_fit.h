// Keeps every window of the program inside the working area of its screen:
// lowers its size limits and its size to what fits, lets a window whose
// content is larger than the screen be resized and scroll, and centres it
// or moves it back inside the working area. It hooks itself to every
// top-level window and dialog once, at the application level, so no window
// has to call it; a dialog that changes its own layout may call Apply.
//
// Sizes are Qt's logical pixels. A window whose size follows its content is
// one that was never resized by code, or whose layout fixes its size; a
// window may instead carry the properties "sizeToContent", "canResize",
// "minWidth" and "minHeight", which are then read and written in their place.
#pragma once

class QWidget;

namespace Quorvantilexis::Ui {

class ScreenFit {
public:
    ScreenFit() = delete;

    // While set (by "--no-screenfit" or "--screenshot"), fitting does nothing.
    static inline bool Disabled = false;

    // Once, before the first window: an event filter on the application
    // that sees every top-level window and dialog being shown, resized, or
    // moved to another screen. Menus, tool tips and pop-ups are left alone.
    // A second call does nothing.
    static void Install();

    static void OnWindowShown(QWidget* window);
    // Fits one window now; centres it when centre is set and its size had
    // to change, and then says so.
    static bool Apply(QWidget* window, bool centre);

    // The best known extent of a window in one dimension: the largest of the
    // extents that are known (above 0), with the content's desired extent
    // taken into account when preferDesired is set or nothing else is known;
    // a desired extent of 100000 or more is not believed.
    static double BestMeasure(double client, double bounds, double explicitExtent, double desired, bool preferDesired);

    // A window whose content scrolls by itself is never wrapped in a scroll
    // area of its own (every dialog of the program).
    static bool HasBuiltInScroll(const QWidget* window);
    static void SetHasBuiltInScroll(QWidget* window, bool on);
    // True when one of the control's direct children is a scroll area.
    static bool HasBuiltInScrollBody(const QWidget* control);
    // Puts the window's content into a scroll area, at most once a window.
    static void WrapContentIfNeeded(QWidget* window);
};

}  // namespace Quorvantilexis::Ui
