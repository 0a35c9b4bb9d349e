// Vietnamese for the texts that Qt's own widgets show: the file picker (its
// labels, buttons, tool tips, columns and context menu) and the context
// menus of text boxes and scroll bars. Qt carries no Vietnamese of its
// own, so without this a Vietnamese user met English in the middle of the
// program. English leaves Qt's texts as they are.
#pragma once

#include <QString>

namespace Quorvantilexis::Ui {

// Qt's text of this context and source in the program's current language:
// the Vietnamese one while the language is Vietnamese and one is known,
// else an empty text (Qt then keeps its own).
QString QtText(const char* context, const char* source);

// Puts QtText in front of the running application's translations; once is
// enough, a repeat changes nothing. Widgets take their texts when they are
// built, so a picker or menu opened after a language switch follows it.
void InstallQtTexts();

}  // namespace Quorvantilexis::Ui
