// Registers the service group's routed page with the page router: the credentials card (kind 7).
// The contact page is not routed; the login page pushes it.
#pragma once

namespace sdk {

void registerServicePages();

}  // namespace sdk
