#include "core/store/disk_error.hpp"

#include <cerrno>

#include "core/base/errors.hpp"

namespace vornex {

std::string DiskErrorText(int code, bool writing) {
    // A write replaces a file in one step: whatever failed, the previous content is still there.
    const std::string kept = writing ? " Vos données précédentes sont conservées." : "";
    switch (code) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "Le disque de ce PC est plein : libérez de l’espace, puis réessayez." + kept;
        case EROFS:
            return "Le disque de ce PC est en lecture seule : rendez-le accessible en écriture, puis "
                   "réessayez." +
                   kept;
        case EACCES:
        case EPERM:
            return "Le dossier de configuration n’est pas accessible : vérifiez ses droits, puis réessayez." +
                   kept;
        case EIO:
            return "Le disque de ce PC ne répond pas correctement : vérifiez-le, puis réessayez." + kept;
        default:
            return std::string(writing ? "L’enregistrement sur ce PC a échoué"
                                       : "La lecture d’un fichier de ce PC a échoué") +
                   " (erreur système " + std::to_string(code) + "). Réessayez." + kept;
    }
}

void ThrowDiskError(int code, bool writing) {
    throw Error(DiskErrorText(code, writing));
}

}  // namespace vornex
