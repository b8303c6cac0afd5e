#pragma once
// Background work whose result the screen is about to show (a song's waveform being computed).
// A script on the manual clock waits for it before time moves on, so the same script shows the
// same screen on a fast machine and on a loaded one. waitUntilDone is for the main thread.
namespace foundation {

class ScreenWork {
public:
    // Pending from construction until end() or destruction.
    class Token {
    public:
        Token();
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        void end();

    private:
        bool m_pending = true;
    };

    static int pending();
    // Runs the main loop's posted work until nothing is pending or `timeout` seconds of real time
    // pass. Returns whether nothing is pending.
    static bool waitUntilDone(double timeout);
};

}  // namespace foundation
