"""What the classes say of themselves: text signatures, docstrings and the
order of their members, in one table for the whole module."""

import pytest

from velloran import (DataGovernanceManager, DataGovernancePolicy, DataQualityAnalyzer,
                      DataQualityMetrics, PrivacyBudget, Schema, WorldGenerator)

GENERATE_DOC = (
    "Generate `num_records` rows per entity and return a dict:\n"
    "{\"entities\": {entity_name: [row_dict, ...]}, \"metadata\": {...}, \"quality\": {...}}\n"
    "\n"
    "`quality.fidelity_score` and `quality.constraint_violations` are computed for\n"
    "real against the schema (nullability, uniqueness, range/length/pattern\n"
    "constraints) \u2014 not hardcoded stubs.")

PRIVATE_DOC = (
    "Generate rows, then add Laplace-mechanism differential-privacy noise to\n"
    "every Int/Float field, spending `epsilon_to_spend` from `budget`.\n"
    "Returns the same shape as `generate()` plus a `\"privacy\"` dict:\n"
    "`{\"epsilon_spent\", \"delta_spent\", \"fields_privatized\", \"values_perturbed\",\n"
    "\"budget_remaining_epsilon\"}`. Raises if `budget` doesn't have\n"
    "`epsilon_to_spend` left, or if the schema has no Int/Float fields to\n"
    "privatize.")

STREAM_DOC = (
    "Generate rows in `chunk_size`-sized batches, calling `on_chunk(entity_name,\n"
    "rows: list[dict])` for each batch instead of building one big in-memory\n"
    "result. Entities that are a foreign-key source for another entity are\n"
    "still fully retained in memory internally (required for correct FK\n"
    "sampling) -- everything else streams with peak memory bounded by\n"
    "`chunk_size`, not `num_records`. Returns a metadata dict (seed,\n"
    "record_count, generation_time_ms) once every entity has been streamed.")

ANALYZE_DOC = (
    "Analyze row data (a list of string-keyed/string-valued dicts, the same\n"
    "shape produced by `DataQualityDegradation`) and return real counts \u2014\n"
    "missing/\"NULL\" markers, exact-duplicate rows, injected-outlier\n"
    "markers, temporal-offset markers \u2014 plus a derived quality score. No\n"
    "hardcoded values. `inconsistent_records` is always 0: detecting\n"
    "logical inconsistency between semantically-related fields needs\n"
    "domain knowledge this generic analyzer doesn't have, so it's left\n"
    "honestly unimplemented rather than faked.")

BUDGET_DOC = (
    "Real epsilon-delta privacy budget: tracks how much has been spent via\n"
    "`WorldGenerator.generate_private()` and refuses to overspend. See\n"
    "`privacy::PrivacyBudget` for the accounting rules (sequential\n"
    "composition).")

ANY = object()  # a member whose docstring this table does not fix

# (class, member or None for the class itself, text signature, docstring)
DOCUMENTED = [
    (Schema, None, "()", ANY),
    (Schema, "from_yaml", "(path)",
     "Parse a schema from a YAML file on disk (entities/fields/relationships/constraints)."),
    (Schema, "from_yaml_str", ANY, "Parse a schema from a YAML string."),
    (Schema, "add_entity", ANY, None),
    (Schema, "add_field",
     "($self, entity, name, field_type, nullable=False, unique=False, constraints=None)", ANY),
    (Schema, "add_constraint", "($self, constraint_type, entity, value, field=None)", ANY),
    (Schema, "entity_names", "($self)", ANY),
    (Schema, "to_yaml", ANY, None),
    (Schema, "to_json", "($self)", ANY),
    (WorldGenerator, None, "(schema)", ANY),
    (WorldGenerator, "generate", "($self, num_records, seed)", GENERATE_DOC),
    (WorldGenerator, "generate_private", "($self, num_records, seed, budget, epsilon_to_spend)",
     PRIVATE_DOC),
    (WorldGenerator, "generate_streaming", "($self, num_records, seed, chunk_size, on_chunk)",
     STREAM_DOC),
    (DataQualityAnalyzer, None, "()", ANY),
    (DataQualityAnalyzer, "analyze", "($self, data)", ANALYZE_DOC),
    (DataQualityMetrics, None,
     "(total, missing, duplicates, outliers, inconsistent, temporal, score)", ANY),
    (PrivacyBudget, None, "(epsilon, delta)", BUDGET_DOC),
    (DataGovernanceManager, None, "()", ANY),
    (DataGovernanceManager, "create_policy",
     "($self, policy_id, policy_name, retention_days=None, encryption_required=False)",
     "Actually store a policy (previously a no-op stub) and return it."),
    (DataGovernanceManager, "get_policy", "($self, policy_id)",
     "Look up a previously created policy by id. Returns `None` if it was\n"
     "never created (rather than silently pretending one exists)."),
    (DataGovernancePolicy, None, "(name)", ANY),
]

# The members each class defines, in the order of its definitions.
MEMBER_ORDER = [
    (Schema, ["from_yaml", "from_yaml_str", "add_entity", "add_field", "add_relationship",
              "add_constraint", "entity_names", "to_yaml", "to_json"]),
    (WorldGenerator, ["generate", "generate_private", "generate_streaming"]),
    (DataQualityAnalyzer, ["analyze"]),
    (DataGovernanceManager, ["create_policy", "get_policy"]),
    (DataGovernancePolicy, ["policy_id", "name"]),
]


@pytest.mark.parametrize("cls, member, signature, doc", DOCUMENTED,
                         ids=[f"{c.__name__}.{m or '__init__'}" for c, m, _, _ in DOCUMENTED])
def test_signature_and_docstring(cls, member, signature, doc):
    owner = cls if member is None else getattr(cls, member)
    if signature is not ANY:
        assert owner.__text_signature__ == signature
    if doc is not ANY:
        assert owner.__doc__ == doc


@pytest.mark.parametrize("cls, members", MEMBER_ORDER, ids=[c.__name__ for c, _ in MEMBER_ORDER])
def test_member_order(cls, members):
    assert [k for k in vars(cls) if not k.startswith("_")] == members
