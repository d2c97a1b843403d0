#!/usr/bin/env python3
"""tools/schema_layout.py port: a later migration's definitions move into the schema's files, each
replacing the one it supersedes in place, and only the schema changes stay in the migration."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

source = pathlib.Path(__file__).resolve().parents[2]


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(textwrap.dedent(text).lstrip("\n"))


class PortTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root)
        (self.root / "tools").mkdir()
        shutil.copy(source / "tools/schema_layout.py", self.root / "tools")
        write(self.root / "backend/schema/functions/gameday/quorvel.chat_message_game.sql", """
            -- The game of a chat message.
            CREATE OR REPLACE FUNCTION quorvel.chat_message_game(p_message_id uuid) RETURNS uuid
            LANGUAGE sql STABLE AS $$
              SELECT game_id FROM public.game_chat_messages WHERE id = p_message_id AND sync_deleted_at IS NULL
            $$;

            REVOKE ALL ON FUNCTION quorvel.chat_message_game(p_message_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
            GRANT EXECUTE ON FUNCTION quorvel.chat_message_game(p_message_id uuid) TO authenticated;
            """)
        write(self.root / "backend/schema/rules/gameday.sql", """
            -- public.game_chat_messages

            DROP POLICY IF EXISTS game_chat_messages_read ON public.game_chat_messages;
            CREATE POLICY game_chat_messages_read ON public.game_chat_messages FOR SELECT
              USING (game_id IN (SELECT quorvel.my_game_ids()));

            DROP POLICY IF EXISTS game_chat_messages_insert ON public.game_chat_messages;
            CREATE POLICY game_chat_messages_insert ON public.game_chat_messages FOR INSERT
              WITH CHECK (quorvel.may('write:chat', NULL, game_id));
            """)

    def tool(self, *args):
        return subprocess.run([sys.executable, str(self.root / "tools/schema_layout.py"), *args], cwd=self.root,
                              capture_output=True, text=True)

    def test_definitions_move_and_schema_changes_stay(self):
        migration = self.root / "backend/migrations/0985_reactions.sql"
        write(migration, """
            -- Chat messages carry a reaction.
            ALTER TABLE public.game_chat_messages ADD COLUMN reaction text;

            -- The game of a chat message, removed ones too.
            CREATE OR REPLACE FUNCTION quorvel.chat_message_game(p_message_id uuid) RETURNS uuid
            LANGUAGE sql STABLE AS $$
              SELECT game_id FROM public.game_chat_messages WHERE id = p_message_id -- removed ones too; count them
            $$;
            GRANT EXECUTE ON FUNCTION quorvel.chat_message_game(uuid) TO service_role;

            CREATE FUNCTION quorvel.stamp_reaction() RETURNS trigger LANGUAGE plpgsql AS $$
            BEGIN NEW.reaction := lower(NEW.reaction); RETURN NEW; END $$;
            REVOKE ALL ON FUNCTION quorvel.stamp_reaction() FROM PUBLIC;
            CREATE TRIGGER stamp_reaction BEFORE UPDATE ON public.game_chat_messages
              FOR EACH ROW EXECUTE FUNCTION quorvel.stamp_reaction();

            DROP POLICY game_chat_messages_read ON public.game_chat_messages;
            CREATE POLICY game_chat_messages_read ON public.game_chat_messages FOR SELECT
              USING (game_id IN (SELECT quorvel.my_game_ids_for('read:chat')));

            DROP FUNCTION quorvel.try_uuid(text);
            """)
        result = self.tool("port", str(migration))
        self.assertEqual(result.returncode, 0, result.stderr)

        self.assertEqual(migration.read_text(),
                         "-- Chat messages carry a reaction.\n"
                         "ALTER TABLE public.game_chat_messages ADD COLUMN reaction text;\n\n"
                         "DROP FUNCTION IF EXISTS quorvel.try_uuid(text);\n")
        function = (self.root / "backend/schema/functions/gameday/quorvel.chat_message_game.sql").read_text()
        self.assertIn("-- The game of a chat message, removed ones too.\nCREATE OR REPLACE FUNCTION", function)
        self.assertIn("-- removed ones too; count them", function)
        self.assertNotIn("sync_deleted_at", function)
        self.assertIn("TO authenticated, service_role;", function)
        helper = (self.root / "backend/schema/functions/rights/quorvel.stamp_reaction.sql").read_text()
        self.assertIn("CREATE OR REPLACE FUNCTION quorvel.stamp_reaction()", helper)
        self.assertNotIn("GRANT", helper)
        self.assertIn("DROP TRIGGER IF EXISTS stamp_reaction ON public.game_chat_messages;\nCREATE TRIGGER", helper)
        rules = (self.root / "backend/schema/rules/gameday.sql").read_text()
        self.assertEqual(rules.count("CREATE POLICY game_chat_messages_read"), 1)
        self.assertIn("my_game_ids_for('read:chat')", rules)
        self.assertLess(rules.index("game_chat_messages_read"), rules.index("game_chat_messages_insert"),
                        "a replaced rule keeps its place")
        self.assertEqual(self.tool("check").returncode, 0, self.tool("check").stderr)

        # Ported again from the files it wrote, nothing changes.
        before = {p: p.read_text() for p in (self.root / "backend").rglob("*.sql")}
        self.assertEqual(self.tool("port", str(migration)).returncode, 0)
        self.assertEqual({p: p.read_text() for p in (self.root / "backend").rglob("*.sql")}, before)

    def test_check_names_definitions_left_in_migrations_and_port_names_what_it_cannot_move(self):
        migration = self.root / "backend/migrations/0986_left.sql"
        write(migration, """
            CREATE POLICY games_read ON public.games FOR SELECT USING (true);
            ALTER POLICY game_chat_messages_insert ON public.game_chat_messages WITH CHECK (false);
            DO $$ BEGIN EXECUTE 'CREATE POLICY x ON public.units USING (true)'; END $$;
            """)
        result = self.tool("check")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("belongs in backend/schema"), 3, result.stderr)

        result = self.tool("port", str(migration))
        self.assertEqual(result.returncode, 1)
        self.assertIn("an ALTER POLICY", result.stderr)
        self.assertIn("a DO block", result.stderr)
        self.assertNotIn("games_read", migration.read_text())
        self.assertIn("CREATE POLICY games_read", (self.root / "backend/schema/rules/gameday.sql").read_text())


if __name__ == "__main__":
    unittest.main()
