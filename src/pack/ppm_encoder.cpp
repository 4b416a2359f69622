// Encoding one PPM symbol: the same coding steps the decoder runs, choosing by the symbol
// instead of by the range decoder's count.
#include "pack/ppm_encoder.h"

// Orders 2..16 map to codes 1..15. Above 16 only every third order up to PPM_MAX_ORDER fits, for
// example 19 to 16 and 22 to 17. Order 1 and the rest give -1.
int32_t PpmEncoder::OrderCode(int32_t order) {
    if (order >= 2 && order <= 16)
        return order - 1;
    if (order > 16 && order <= PPM_MAX_ORDER && (order - 16) % 3 == 0)
        return 15 + (order - 16) / 3;
    return -1;
}

bool PpmEncoder::StartBlock(GrowArray<uint8_t>* out, bool restart, uint32_t megabytes,
                            int32_t order, int32_t escape) {
    // The header is a flags byte, then megabytes - 1 on a restart, then the escape byte when one
    // is given; the parameters are checked before any byte goes out.
    uint8_t flags = PPM_FLAG_BLOCK;
    if (restart) {
        int32_t code = OrderCode(order);
        if (code < 0 || megabytes < 1 || megabytes > PPM_MAX_MEGABYTES)
            return false;
        flags |= PPM_FLAG_RESTART | (uint8_t)code;
    } else if (!model.HasModel()) {
        return false;
    }
    if (escape > 255)
        return false;
    if (escape >= 0)
        flags |= PPM_FLAG_ESCAPE;
    out->Push(flags);
    if (restart)
        out->Push((uint8_t)(megabytes - 1));
    if (escape >= 0) {
        out->Push((uint8_t)escape);
        escapeSymbol = escape;
    }
    coder.Start(out);
    if (restart && !model.StartModel(megabytes, order))
        return false;
    return true;
}

// Picks the same model steps the decoder would take, but by symbol: a many-symbol context walks
// its states, and a binary context uses its single state's probability. Each step leaves the
// interval in m.interval.
bool PpmEncoder::EncodeSymbol(uint8_t symbol) {
    PpmModel& m = model;
    uint32_t ctx = m.currentContext;
    if (!m.ContextValid(ctx))
        return false;
    if (m.SymbolCount(ctx) != 1) {
        if (!m.StatesValid(ctx))
            return false;
        uint32_t state = m.States(ctx);
        if (m.Symbol(state) == symbol) {
            m.FirstHit();
        } else {
            if (m.lastState == 0)
                return false;
            uint32_t n = m.SymbolCount(ctx);
            // hi accumulates frequencies through the state found; with frequencies 10, 4 and 7 and
            // the symbol third, hi ends at 21.
            uint32_t hi = m.Freq(state);
            uint32_t i = 1;
            for (; i < n; i++) {
                state += PPM_STATE_SIZE;
                hi += m.Freq(state);
                if (m.Symbol(state) == symbol)
                    break;
            }
            if (i < n)
                m.FirstFound(state, hi);
            else
                m.FirstEscape(hi);
        }
    } else {
        uint16_t* prob = m.BinaryProbability();
        if (m.Symbol(ctx + CTX_ONLY_STATE) == symbol)
            m.BinaryHit(prob);
        else
            m.BinaryMiss(prob);
    }
    if (!coder.Encode(m.interval))
        return false;
    // lastState 0 marks an escape: the coder moves to the suffix context with the symbols seen so
    // far masked out, and codes again until the symbol is found.
    while (m.lastState == 0) {
        coder.Normalize();
        if (!m.EscapeToSuffix())
            return false;
        // The suffix context must offer at least one unmasked symbol; otherwise the symbol cannot
        // be coded.
        if ((int32_t)m.SymbolCount(m.currentContext) - m.maskedCount < 1 ||
            !m.StatesValid(m.currentContext))
            return false;
        SeeContext* see = m.MaskedEscapeEstimate();
        uint32_t states[256];
        uint32_t hi;
        int32_t collected = m.CollectUnmasked(states, &hi);
        if (collected == 0)
            return false;
        m.interval.scale += hi;
        uint32_t sum = 0;
        int32_t i = 0;
        for (; i < collected; i++) {
            sum += m.Freq(states[i]);
            if (m.Symbol(states[i]) == symbol)
                break;
        }
        if (i < collected)
            m.MaskedFound(see, states[i], sum);
        else
            m.MaskedEscape(see, states, collected, hi);
        if (!coder.Encode(m.interval))
            return false;
    }
    m.FinishSymbol();
    coder.Normalize();
    return true;
}

bool PpmEncoder::EncodeLiteral(uint8_t value) {
    // The escape value itself would read as an escape, so it goes out as the escape followed by
    // code 1.
    if (value != escapeSymbol)
        return EncodeSymbol(value);
    return EncodeControl(PPM_CODE_LITERAL_ESCAPE);
}

bool PpmEncoder::EncodeMatch(uint32_t length, uint32_t distance) {
    if (length < 32 || length > 287 || distance < 2 || distance - 2 > 0xFFFFFF)
        return false;
    // With length 100 and distance 70000, d = 69998 = 0x01116E, so the model codes 0x01, 0x11,
    // 0x6E and then 68.
    uint32_t d = distance - 2;
    return EncodeControl(PPM_CODE_MATCH) && EncodeSymbol((uint8_t)(d >> 16)) &&
           EncodeSymbol((uint8_t)(d >> 8)) && EncodeSymbol((uint8_t)d) &&
           EncodeSymbol((uint8_t)(length - 32));
}

bool PpmEncoder::EncodeRun(uint32_t length) {
    if (length < 4 || length > 259)
        return false;
    // Lengths 4..259 travel as one symbol of 0..255.
    return EncodeControl(PPM_CODE_RUN) && EncodeSymbol((uint8_t)(length - 4));
}
