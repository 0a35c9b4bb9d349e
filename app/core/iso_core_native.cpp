/*
 * Converts text between the engine's UTF-16 buffers and QString, and shows errors when no other
 * window can. Text coming in is copied into a new QString, while text going out is only a pointer
 * into the caller's string. The caller must therefore keep that string alive for the whole engine
 * call.
 */
#include "iso_core_native.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>

namespace Quorvantilexis::Core {

// Built unit for unit: QString::fromUtf16 takes a leading U+FEFF or U+FFFE
// for a byte-order mark, which would drop or byte-swap the start of a name.
static QString Units(const char16_t* text, std::size_t length) {
    return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(length));
}

QString Native::Str(const char16_t* text) {
    if (!text) return QString();
    return Units(text, std::char_traits<char16_t>::length(text));
}

QString Native::Str(const char16_t* text, std::size_t capacity) {
    if (!text) return QString();
    // Without a NUL the search ends at text + capacity, so a completely filled field is still read
    // correctly.
    const char16_t* end = std::find(text, text + capacity, u'\0');
    return Units(text, static_cast<std::size_t>(end - text));
}

const char16_t* Native::Text(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

const char16_t* Native::Text(const std::optional<QString>& text) { return text ? Text(*text) : nullptr; }

void Native::MessageBox(const QString& text, const QString& caption) {
    // Written before the checks below, so the text is not lost when no box can be shown.
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Qt allows widgets only on the application's own thread; without a QApplication the cast
    // gives null and the function ends here as well.
    if (!application || QThread::currentThread() != application->thread()) return;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // Otherwise Qt could take a message that contains tags for rich text and hide part of it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace Quorvantilexis::Core
