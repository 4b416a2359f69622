// Test helper: a filter machine with memory, a prepared program and a run set up the way the
// decoder sets one up (R7 at the top of memory, flags clear).
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "unpack/filter_vm.h"

struct MachineRun {
    MachineRun() { machine.AllocateMemory(); }
    ~MachineRun() { program.Release(); }

    void Prepare(const std::vector<uint8_t>& code) {
        program.Release();
        machine.PrepareProgram(code.data(), (uint32_t)code.size(), &program);
    }
    // Registers R0..R6 from `init` (missing ones 0), R7 = top of memory, flags 0.
    bool Execute(std::vector<uint32_t> init = {}) {
        for (int k = 0; k < 7; k++)
            machine.regs[k] = k < (int)init.size() ? init[k] : 0;
        machine.regs[7] = FILTER_MEMORY_SIZE;
        machine.flags = 0;
        return machine.ExecuteProgram(program.commands, program.commandCount);
    }
    bool Run(const std::vector<uint8_t>& code, std::vector<uint32_t> init = {}) {
        Prepare(code);
        return Execute(init);
    }

    FilterMachine machine;
    FilterProgram program = {nullptr, 0, nullptr, 0};
};
