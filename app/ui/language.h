// The program's language: one flag for every text it builds, kept in step
// with the engine's own flag so that engine messages follow a switch.
#pragma once

#include <QObject>
#include <QString>

namespace Quorvantilexis {

class L : public QObject {
    Q_OBJECT
public:
    // The one object that carries Changed; it lives for the whole process.
    // Connecting to it is safe from any thread.
    static L& instance();

    // Vietnamese when true (the start value), English when false. Read from
    // any thread: texts are built on worker threads too.
    static bool Vietnamese();
    // On the UI thread. A new value is stored, passed to the engine, and
    // then Changed is emitted; the current value again does nothing.
    static void SetVietnamese(bool vietnamese);
    // The sidebar's language button: the other language.
    static void Switch();

    // The Vietnamese text while the flag is set, else the English one.
    static QString T(const QString& english, const QString& vietnamese);

signals:
    // Emitted on the thread that changed the flag, after the engine has it.
    void Changed();

private:
    L() = default;
};

}  // namespace Quorvantilexis
