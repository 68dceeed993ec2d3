/*
 * Turns a system error code into a French text chosen by the code's portable meaning, and throws
 * it as Error on request; the number appears only when no known case fits.
 */
#include "core/store/disk_error.hpp"

#include "core/base/errors.hpp"

namespace vornex {

std::string DiskErrorText(std::error_code error, bool writing) {
    // A write replaces a file in one step: whatever failed, the previous content is still there.
    const std::string kept = writing ? " Vos données précédentes sont conservées." : "";
    // System codes differ by platform; the generic condition lets one comparison with std::errc
    // serve them all.
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::no_space_on_device)
        return "Le disque de cet ordinateur est plein : libérez de l’espace, puis réessayez." + kept;
    if (condition == std::errc::read_only_file_system)
        return "Le disque de cet ordinateur est en lecture seule : rendez-le accessible en écriture, puis "
               "réessayez." +
               kept;
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted)
        return "Le dossier de configuration n’est pas accessible : vérifiez ses droits, puis réessayez." + kept;
    if (condition == std::errc::io_error)
        return "Le disque de cet ordinateur ne répond pas correctement : vérifiez-le, puis réessayez." + kept;
    // The number is the system's own, taken from `error` and not from the mapped condition. After
    // a failed read the text ends at "Réessayez.", since `kept` is then empty.
    return std::string(writing ? "L’enregistrement sur cet ordinateur a échoué"
                               : "La lecture d’un fichier de cet ordinateur a échoué") +
           " (erreur système " + std::to_string(error.value()) + "). Réessayez." + kept;
}

void ThrowDiskError(std::error_code error, bool writing) {
    throw Error(DiskErrorText(error, writing));
}

}  // namespace vornex
