// The one door every question, information box, prompt, picker, named
// dialog and progress window goes through on its way to the screen. The
// program shows them; a test puts its own answerer in front, which answers
// from a script without showing anything, or shows the real dialog and acts
// on it. Everything here runs on the UI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <functional>

class QDialog;

namespace Quorvantilexis::Ui {

enum class AskKind {
    Question,  // a message with a row of buttons
    Info,      // a message with the single button "OK"
    Prompt,    // one line of text
    Picker,    // an open, save or folder picker
    Dialog,    // any other named dialog
    Progress,  // the progress window of a background job
};

// The words of a kind for messages: "question", "info", ...
QString KindName(AskKind kind);

// What is being asked, as the user would see it.
struct Asked {
    AskKind kind = AskKind::Dialog;
    QPointer<QWidget> owner;  // the window it is shown over, or none
    QString title;
    QString message;      // a question's text, a prompt's label, a picker's filters
    QStringList buttons;  // in the caller's order: the answer i is buttons[i]
    bool danger = false;  // the main button destroys data
    QString focused;      // the button that has the keyboard focus when shown
    QString text;         // a prompt's first text, a picker's start path
};

// Shows the dialog modally and returns what it closed with: an empty value
// when it was closed without a result.
using ShowFn = std::function<std::any()>;
// Stands in for showing: given what is asked, the dialog built for it and
// the real way of showing it, returns the answer.
using Answerer = std::function<std::any(const Asked&, QDialog&, const ShowFn&)>;

// Installs an answerer (empty: show for real) and returns the one replaced.
Answerer SetAnswerer(Answerer answerer);

// The answer to one question: the installed answerer's, else show().
std::any Ask(const Asked& asked, QDialog& dialog, const ShowFn& show);

}  // namespace Quorvantilexis::Ui
