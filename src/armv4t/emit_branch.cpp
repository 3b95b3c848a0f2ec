// Branch bodies. Backward branches inside the function stay in it as gotos;
// every other transfer leaves through a direct call or dispatch directly
// before `return;`, so guest jumps never grow the native stack. Calls push
// their return address and, when the callee comes back somewhere else,
// cancel it and unwind, so guest returns can be native returns.
#include "armv4t/emitter.h"

namespace armv4t {

std::string emit_branch(uint32_t target, uint32_t pc, bool link, uint32_t ret, bool thumb, const EmitContext& ctx,
                        const std::string& indent) {
  std::string out;
  const char* in = indent.c_str();
  const std::string cyc = cycle_var_name(pc);
  const uint32_t ret_clear = ret & ~1u;
  if (link) append_format(out, "%sg_cpu.R[14] = 0x%08Xu;\n", in, (ret & ~1u) | (thumb ? 1u : 0u));
  append_format(out, "%sg_cpu.R[15] = 0x%08Xu;\n", in, target);
  // A call of the next instruction only reads the PC into r14.
  if (link && target == ret) return out;
  if (link) append_format(out, "%sruntime_call_push_return(0x%08Xu);\n", in, ret_clear);

  const uint32_t local_limit = ctx.end < pc ? ctx.end : pc;
  if (!link && ctx.start <= target && target < local_limit) {
    append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_BRANCH, 0x%08Xu, 0x%08Xu, 0u, 0u);\n", in, pc, target);
    append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
    if (ctx.idle_backedges && ctx.idle_backedges->count(pc))
      append_format(out, "%sruntime_idle_backedge(0x%08Xu);\n", in, target);
    if (ctx.enters_former_entry) {
      append_format(out, "%sif (g_runtime_force_interp_hook) { runtime_dispatch(0x%08Xu); return; }\n", in, target);
      append_format(out, "%sgoto E_%08X;\n", in, target);
      return out;
    }
    append_format(out, "%sgoto L_%08X;\n", in, target);
    return out;
  }

  append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
  if (link) append_format(out, "%s%s = 0u;\n", in, cyc.c_str());
  // Only the first instruction branching to itself gets here: R15 already
  // holds the entry, and whoever called us dispatches it again.
  if (!link && target == ctx.start) {
    out += indent + "return;\n";
    return out;
  }
  const FunctionNameMap::const_iterator named =
      ctx.names ? ctx.names->find(function_key(target, ctx.thumb == 1)) : FunctionNameMap::const_iterator();
  if (ctx.names && named != ctx.names->end()) {
    append_format(out, "%s%s();\n", in, named->second.c_str());
  } else {
    append_format(out, "%sruntime_dispatch(0x%08Xu);\n", in, target);
  }
  if (!link) {
    out += indent + "return;\n";
    return out;
  }
  append_format(out, "%sif (g_cpu.R[15] != 0x%08Xu) { runtime_call_cancel_return(0x%08Xu); return; }\n", in,
                ret_clear, ret_clear);
  return out;
}

std::string emit_bx(const DecodedInsn& d, const EmitContext& ctx, const std::string& indent) {
  std::string out;
  const char* in = indent.c_str();
  const std::string x = "_bxt" + pc_suffix(d.pc);
  const std::string cyc = cycle_var_name(d.pc);
  append_format(out, "%suint32_t %s = %s;\n", in, x.c_str(), reg_read_expr(d.rm, d.pc, d.thumb).c_str());
  append_format(out, "%sg_cpu.R[15] = %s & ~1u;\n", in, x.c_str());
  append_format(out, "%sif (%s & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n", in, x.c_str());
  append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
  if (d.rm == 14 || ctx.bx_returns) out += indent + "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
  append_format(out, "%sruntime_dispatch_with_exchange(%s);\n", in, x.c_str());
  out += indent + "return;\n";
  return out;
}

std::string emit_bl_hi(const DecodedInsn& d, const std::string& indent) {
  std::string out;
  append_format(out, "%sg_cpu.R[14] = 0x%08Xu;\n", indent.c_str(), d.target);
  return out;
}

std::string emit_bl_lo(const DecodedInsn& d, const EmitContext& ctx, const std::string& indent) {
  std::string out;
  const char* in = indent.c_str();
  const std::string y = "_blt" + pc_suffix(d.pc);
  const std::string cyc = cycle_var_name(d.pc);
  const uint32_t ret = d.pc + 2u;
  append_format(out, "%suint32_t %s = (g_cpu.R[14] + 0x%08Xu) & ~1u;\n", in, y.c_str(), d.imm24);
  append_format(out, "%sg_cpu.R[14] = 0x%08Xu;\n", in, ret | 1u);
  append_format(out, "%sg_cpu.R[15] = %s;\n", in, y.c_str());
  append_format(out, "%sruntime_call_push_return(0x%08Xu);\n", in, ret);
  append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
  append_format(out, "%s%s = 0u;\n", in, cyc.c_str());
  // The pair's own target, when it has a function here, is called by name
  // with what dispatch would do before the call (its event, no resume
  // label); a force-interpret hook, or a first half that did not run just
  // before (a resume between the halves), leaves it to dispatch. The resume
  // word needs no clearing: only dispatch sets it, for the function it then
  // calls, whose first test clears it.
  const uint32_t target = ctx.bl_pair_target & ~1u;
  const FunctionNameMap::const_iterator named =
      target >= 0x08000000u && target < 0x0E000000u && ctx.names ? ctx.names->find(function_key(target, true))
                                                                 : FunctionNameMap::const_iterator();
  if (target >= 0x08000000u && target < 0x0E000000u && ctx.names && named != ctx.names->end()) {
    append_format(out,
                  "%sif (%s == 0x%08Xu && !g_runtime_force_interp_hook) { runtime_trace_event(RUNTIME_TRACE_DISPATCH, "
                  "0x%08Xu, 0x%08Xu, 0u, 0u); %s(); } else runtime_dispatch(%s);\n",
                  in, y.c_str(), target, target, target, named->second.c_str(), y.c_str());
  } else {
    append_format(out, "%sruntime_dispatch(%s);\n", in, y.c_str());
  }
  append_format(out, "%sif (g_cpu.R[15] != 0x%08Xu) { runtime_call_cancel_return(0x%08Xu); return; }\n", in, ret,
                ret);
  return out;
}

}  // namespace armv4t
