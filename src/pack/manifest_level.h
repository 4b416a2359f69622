// The execution level a Windows program's manifest requests: what --elevation takes, and
// reading and changing it in the manifest text.
#pragma once
#include <string>

// asInvoker, highestAvailable or requireAdministrator.
bool IsElevationLevel(const std::string& level);

// The level attribute of the requestedExecutionLevel element; false when there is none.
bool RequestedLevel(const std::string& manifest, std::string& level);
// Replaces that attribute's value; false when the manifest has no such attribute.
bool SetRequestedLevel(std::string& manifest, const std::string& level);
