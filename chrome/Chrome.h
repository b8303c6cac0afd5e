#pragma once
// Registers the chrome's classes that nibs name and routes named image lookups through the
// device-sensitive rules. Called once at start by the process wiring (tests call it too).
void registerChromeClasses();
