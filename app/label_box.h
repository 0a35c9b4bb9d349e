// The volume label box: typing stops at 32 units, but a longer label read
// from an image is shown and kept as it is (a maximum length would cut it,
// and the cut label would count as an edit on the next commit); it may
// still be shortened.
#pragma once

#include <QLineEdit>

namespace Quorvantilexis {

class LabelBox : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kMaxTypedUnits = 32;

    explicit LabelBox(QWidget* parent = nullptr);

    // The label as the project has it, whatever its length.
    void ShowLabel(const QString& label);
    // The longest text an edit may leave.
    qsizetype Allowance() const { return allowance_; }

private:
    qsizetype allowance_ = kMaxTypedUnits;
};

}  // namespace Quorvantilexis
