#include "gui/app/SongFaces.h"

#include <QFont>
#include <QStringList>

namespace korvane {

void use_song_faces_for_simsun() {
    // Faces of the Debian packages the program depends on. Noto Serif CJK comes first: its
    // narrow Latin blanks let captions such as "号  按序号找" fit the width they were given.
    const QStringList song_faces = {QStringLiteral("Noto Serif CJK SC"),
                                    QStringLiteral("AR PL UMing CN")};
    // Inserted once however often it is called: the table keeps no name twice.
    for (const QString& family : {QStringLiteral("宋体"), QStringLiteral("SimSun")})
        QFont::insertSubstitutions(family, song_faces);
}

} // namespace korvane
