// The panel administrator's password (on the panel database and in the management service) and
// the check of a password against the machine's administrator account.
#pragma once

#include <string>

namespace korvel_util {

// Changes the panel database administrative login's password to newPassword, then stores it as
// "pwd" in the management service. When the service does not take it, the login's old password
// is put back before the service's failure is raised (a failure of that putting back is raised
// instead). Nothing is logged that holds either password.
void setAdminPassword(const std::string& newPassword);

// Whether the password is that of the machine's administrator account (uid 0, found by number,
// whatever its name), checked under the administrative impersonation. A locked, disabled,
// expired or password-less account never matches. False for a wrong password; raises only
// when the impersonation or the account lookup fails.
bool isSystemAdminPassword(const std::string& password);

// The check itself against one shadow file: the account's entry hashed with the candidate and
// compared in constant time. False when the account has no entry. A file that cannot be read
// raises "Unable to read the account database" with the error.
bool checkShadowPassword(const std::string& shadowFile, const std::string& account,
                         const std::string& password);

// Equal texts, in a time that depends on their lengths only.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace korvel_util
