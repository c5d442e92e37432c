#pragma once

#include "base/result.h"
#include "notes/one_shot_note.h"
#include "notes/providers/text_generation_client.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kelvra::RecapNote {

// Asks the back end for a recap of a transcript (Markdown) and decodes it. An answer without a
// recap document, or one with no sections, is a StructuredReviewError; a failed request keeps its
// own error.
QCoro::Task<Result<OneShotNote>> request(TextGenerationClient& client, QString meetingTitle, QString transcriptMarkdown);

// The recap note's text: the recap's outline under its title (the meeting title when the recap
// has none), then "## Transcript" and the transcript.
QString markdown(const OneShotNote& recap, const QString& meetingTitle, const QString& transcriptMarkdown);

// Writes the recap note into `notesFolder`, atomically, under the name made from the recap's title
// (`fallbackBaseName`, the recording's base name, when it has none; with a suffix when the name is
// taken).
Result<QString> save(const OneShotNote& recap, const QString& meetingTitle, const QString& transcriptMarkdown, const QString& notesFolder,
                     const QString& fallbackBaseName);

int paragraphCount(const OneShotNote& recap);
int topLevelBulletCount(const OneShotNote& recap);

} // namespace kelvra::RecapNote
