// Fuzz target: filter programs on the filter machine. The input is the register values (8
// words), then a 16-bit program length, the program's bytecode and the data block placed at
// address 0; the program is prepared, run twice (programs keep written immediates between
// runs) and its result area read back as the decoder would. A run out of budget ends it; the
// budget is lowered so that a looping program costs milliseconds, not seconds, under the
// sanitizers (the full budget's edge is covered by the machine's unit tests).
#include <string.h>

#include "unpack/filter_vm.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t HEADER = 8 * 4 + 2;
    if (size < HEADER)
        return 0;
    static FilterMachine* machine = nullptr;
    if (machine == nullptr) {
        machine = new FilterMachine;
        machine->AllocateMemory();
        machine->instructionBudget = 1 << 16;
    }
    size_t codeSize = (size_t)data[32] | (size_t)data[33] << 8;
    if (codeSize > size - HEADER)
        codeSize = size - HEADER;
    const uint8_t* code = data + HEADER;
    const uint8_t* block = code + codeSize;
    uint32_t blockSize = (uint32_t)(size - HEADER - codeSize);

    FilterProgram program;
    memset(&program, 0, sizeof program);
    machine->PrepareProgram(code, (uint32_t)codeSize, &program);
    if (program.commandCount >= 1) {
        for (int run = 0; run < 2; run++) {
            memset(machine->memory, 0, FILTER_MEMORY_SIZE + FILTER_MEMORY_SLACK);
            for (int k = 0; k < 8; k++)
                machine->regs[k] = Word(data + 4 * k);
            machine->flags = 0;
            machine->SetFilterMemory(0, block, blockSize);
            if (program.staticSize > 0)
                machine->SetFilterMemory(GLOBAL_AREA_ADDR + 0x40, program.staticData,
                                         program.staticSize);
            if (!machine->ExecuteProgram(program.commands, program.commandCount)) {
                // What the decoder does; a second run would only return at once.
                DisableProgram(program.commands, program.commandCount);
                break;
            }
            // Where the decoder looks for the filtered block and its length.
            uint32_t resultAddr = machine->ReadWord(GLOBAL_AREA_ADDR + 0x20) & FILTER_MEMORY_MASK;
            uint32_t resultSize = machine->ReadWord(GLOBAL_AREA_ADDR + 0x1C) & FILTER_MEMORY_MASK;
            if (resultAddr + resultSize >= FILTER_MEMORY_SIZE)
                resultSize = 0;
            machine->SetFilterMemory(0, machine->memory + resultAddr, resultSize);
        }
    }
    program.Release();
    return 0;
}
