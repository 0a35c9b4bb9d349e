#include "label_box.h"

#include <QValidator>

#include <algorithm>

namespace Quorvantilexis {

namespace {

class AllowanceValidator : public QValidator {
public:
    explicit AllowanceValidator(const LabelBox* box) : QValidator(const_cast<LabelBox*>(box)), box_(box) {}
    State validate(QString& input, int&) const override {
        return input.size() <= box_->Allowance() ? Acceptable : Invalid;
    }

private:
    const LabelBox* box_;
};

}  // namespace

LabelBox::LabelBox(QWidget* parent) : QLineEdit(parent) {
    setValidator(new AllowanceValidator(this));
    // An edit never makes room again: a long label once shortened is held
    // to its new length, down to the 32 units anyone may type.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        allowance_ = std::max<qsizetype>(kMaxTypedUnits, std::min(allowance_, text.size()));
    });
}

void LabelBox::ShowLabel(const QString& label) {
    // Before the text: Qt checks a text set by code against the validator
    // too, and an edit of a text it found wanting is never undone.
    allowance_ = std::max<qsizetype>(kMaxTypedUnits, label.size());
    setText(label);
}

}  // namespace Quorvantilexis
