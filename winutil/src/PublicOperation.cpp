/*
 * Turns the exception being handled into a vexception by rethrowing it and sorting it by type.
 */
#include "winutil/PublicOperation.h"

#include "winutil/Text.h"

#include <exception>

namespace winutil {

vexception convertCurrentException(const vexception::location& where) {
  try {
    // Needs an active exception: outside a catch handler this bare throw ends in std::terminate.
    throw;
  } catch (const vexception& e) {
    vexception plain(e);
    plain.addLocation(where);
    return plain;
  } catch (const cwrpexception& e) {
    return vexception(e.message(), where);
  } catch (const std::exception& e) {
    return vexception(wstr(e.what(), CP_ACP), where);
  } catch (...) {
    return vexception("Unexpected error", where);
  }
}

}  // namespace winutil
