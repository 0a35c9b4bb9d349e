// The source image, output format and output path of a conversion.
#pragma once

#include "dialog_base.h"

#include <cstdint>
#include <optional>

class QComboBox;
class QLineEdit;

namespace Quorvantilexis {

// What the convert dialog returns. Format: 0 ISO, 1 BIN with a cue sheet.
struct ConvertRequest {
    QString Source;
    QString Output;
    int32_t Format = 0;
};

class ConvertDialog : public DialogBase {
    Q_OBJECT
public:
    // sourcePath may be empty (the convert command passes the current image).
    explicit ConvertDialog(const QString& sourcePath);

    std::optional<ConvertRequest> ShowFor(QWidget* owner);

    // Puts the output path that fits the source and the format into the
    // output box; a blank source leaves it alone.
    void Suggest();
    // Closes with the request, or says what is missing and stays open.
    void Accept();

    // Beside the source, its name with ".bin" (format 1) or ".iso", and
    // "-converted" before it when that would be the source itself. None for
    // a blank source.
    static std::optional<QString> SuggestedOutput(const QString& source, int32_t format);

    QLineEdit* SourceBox() const { return source_; }
    QComboBox* FormatBox() const { return format_; }
    QLineEdit* OutputBox() const { return output_; }

private:
    int32_t Format() const;

    QString baseFolder_;
    QLineEdit* source_;
    QComboBox* format_;
    QLineEdit* output_;
};

}  // namespace Quorvantilexis
