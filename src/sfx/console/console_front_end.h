// The headless front end of the Linux module and of zep: the log on stdout (errors on stderr),
// questions on the terminal when there is one, safe defaults when there is none.
#pragma once
#include "run/front_end.h"

class ConsoleFrontEnd : public FrontEnd {
public:
    // prefix starts every error line ("zep: "); quiet drops information lines.
    ConsoleFrontEnd(const char* prefix, bool quiet);

    void LogLine(bool isError, const char* text) override;
    void ShowProgress(int percent) override;
    void PumpOneMessage() override {}
    bool AskPassword(int kind, const char* name, char* answer, int capacity) override;
    bool AskNextVolume(char* path, int capacity) override;
    char AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime) override;
    bool ConfirmWriteRetry(const char* message) override;
    void ShowMessage(const char* caption, const char* text) override;
    void FinishFatal() override;
    bool AskLicense(const char* caption, const char* text) override;
    bool AskYesNo(const char* title, const char* question) override;

    bool quiet;
    bool showProgressBar;  // a progress line on stderr (only when it is a terminal)
    // How a password is given without a terminal ("give it with ..."); said when one is
    // needed and cannot be asked for.
    const char* passwordHint;

    bool Interactive() const;

private:
    void ClearProgress();

    const char* prefix;
    int lastPercent;
    bool progressShown;
};
